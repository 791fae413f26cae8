// The default process-stream classes: two one-operation interfaces and the library's exported
// default stream, `btkProcess::StdStream`, which is constant-initialised (no code runs to build
// it) and whose destructor at exit returns its two table pointers to the interfaces' own.
#pragma once

class btkProcess {
 public:
  class IStream {
   public:
    constexpr IStream() = default;
    virtual ~IStream() = default;
    virtual int Read() { return -1; }
  };

  class OStream {
   public:
    constexpr OStream() = default;
    virtual ~OStream() = default;
    virtual int Write() { return -1; }
  };

  class DefaultStream : public IStream, public OStream {
   public:
    constexpr DefaultStream() = default;
    ~DefaultStream() override = default;
  };

  static DefaultStream StdStream;
};

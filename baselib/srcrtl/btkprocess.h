// The default process-stream classes: two one-operation interfaces and the library's exported
// default stream, `btkProcess::StdStream`, which is constant-initialised (no code runs to build
// it) and never destroyed: its operations answer -1 before start-up, during it and after every
// exit routine of the library has run.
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

  // The object lives in storage that nothing destroys; the name refers to it.
  static DefaultStream& StdStream;
};

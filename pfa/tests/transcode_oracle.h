// The reference of the transcoding layer's tests: Python's codecs. For each encoding of the
// table, the characters it holds (a fixed list of Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, kana,
// CJK, Hangul, symbols and two characters beyond the BMP), each with Python's bytes for it, kept
// where ICU's table says the same (the layer is tested, not the two tables against each other);
// texts made of them; and Python's encoding of whole texts. Empty when python3 cannot run.
#pragma once

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/tests/python3.h"
#include "baselib/unicode/uni_tables.h"

namespace transcode_oracle {

struct Codec {
  int id;
  const char* python;
};

// Every named row of the encoding table but the IBM alias of EUC-JP.
inline constexpr Codec kCodecs[] = {
    {1, "utf-8"},       {2, "utf-16-le"},   {3, "utf-16-be"},   {4, "utf-32-le"},   {5, "utf-32-be"},
    {11, "iso8859-1"},  {12, "iso8859-2"},  {13, "iso8859-3"},  {14, "iso8859-4"},  {15, "iso8859-5"},
    {16, "iso8859-6"},  {17, "iso8859-7"},  {18, "iso8859-8"},  {19, "iso8859-9"},  {25, "iso8859-15"},
    {30, "cp874"},      {35, "cp1250"},     {36, "cp1251"},     {37, "cp1252"},     {38, "cp1253"},
    {39, "cp1254"},     {45, "gb2312"},     {46, "big5"},       {47, "shift_jis"},  {48, "euc_kr"},
    {49, "euc_jp"},     {55, "koi8-r"},
};

inline std::string run_python(const std::string& program, const std::string& args = "") {
  const std::string path = ::testing::TempDir() + "transcode_oracle_" + std::to_string(getpid()) + ".py";
  {
    std::ofstream file(path);
    file << program;
  }
  FILE* pipe = popen(("python3 " + path + " " + args + " 2>/dev/null").c_str(), "r");
  std::string out;
  if (pipe != nullptr) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  std::remove(path.c_str());
  return out;
}

inline std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// One character of an encoding: its text in UTF-8 and its bytes in the encoding.
struct Glyph {
  std::string utf8;
  std::string bytes;
};

// A text of an encoding, character by character.
struct Text {
  std::vector<int> glyphs;  // indexes into the repertoire
  std::string utf8;
  std::string bytes;  // Python's encoding of the whole text
  // The UTF-8 and encoded offsets where each character begins, and both lengths at the end.
  std::vector<size_t> utf8_at, bytes_at;
};

struct Oracle {
  bool ok = false;
  std::map<int, std::vector<Glyph>> repertoire;
  // Per encoding, a text of 3000 characters and Python's encoding of it whole.
  std::map<int, Text> whole;
  std::map<int, std::string> whole_by_python;

  // A random text of about `chars` characters in lines of random length (some of them longer
  // than a read chunk), mostly ASCII as real files are, from the encoding's repertoire.
  Text make_text(int id, size_t chars, unsigned seed) const {
    const std::vector<Glyph>& glyphs = repertoire.at(id);
    std::mt19937 random(seed);
    std::vector<int> ascii, other;
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
      if (glyphs[i].utf8 == "\n") continue;
      (static_cast<unsigned char>(glyphs[i].utf8[0]) < 0x80 ? ascii : other).push_back(i);
    }
    int newline = -1;
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i)
      if (glyphs[i].utf8 == "\n") newline = i;
    Text text;
    while (text.glyphs.size() < chars) {
      const size_t line = random() % 10 == 0 ? 1100 + random() % 400 : random() % 90;
      for (size_t k = 0; k < line; ++k) {
        const bool plain = other.empty() || random() % 3 == 0;
        const std::vector<int>& from = plain ? ascii : other;
        text.glyphs.push_back(from[random() % from.size()]);
      }
      text.glyphs.push_back(newline);
    }
    for (int g : text.glyphs) {
      text.utf8_at.push_back(text.utf8.size());
      text.bytes_at.push_back(text.bytes.size());
      text.utf8 += glyphs[static_cast<size_t>(g)].utf8;
      text.bytes += glyphs[static_cast<size_t>(g)].bytes;
    }
    text.utf8_at.push_back(text.utf8.size());
    text.bytes_at.push_back(text.bytes.size());
    return text;
  }
};

// Python's bytes of every candidate character that the codec holds and reads back; a lone byte
// 0x80 or 0xA4 only for the euro sign (the layer reads both as U+20AC in single-byte encodings),
// no '=' (it may open an escape) and no control character but newline and tab.
inline const char* kRepertoireProgram = R"(
import sys
cands = [chr(c) for c in range(0x20, 0x7f) if c != 0x3d] + ["\n", "\t"]
cands += [chr(c) for c in range(0xa0, 0x180)]
cands += [chr(c) for c in range(0x391, 0x3ca)] + [chr(c) for c in range(0x410, 0x450)]
cands += [chr(c) for c in range(0x5d0, 0x5eb)] + [chr(c) for c in range(0x621, 0x64b)]
cands += [chr(c) for c in range(0xe01, 0xe3b)]
cands += [chr(c) for c in range(0x3041, 0x3094)] + [chr(c) for c in range(0x30a1, 0x30f7)]
cands += list("\u65e5\u672c\u8a9e\u4e2d\u6587\u5b57\u56fd\u4eba\u5927\u5c0f\u5c71\u5ddd\u6c34\u706b\u6728\u91d1\u571f\u6708\u5e74\u6642\u5206\u4e0a\u4e0b\u5de6\u53f3\u6771\u897f\u5357\u5317\u5b66\u751f\u5148\u898b\u8a00\u8a71\u66f8\u8aad\u96fb\u8eca\u4f1a\u793e")
cands += list("\ud55c\uad6d\uc5b4\uac00\ub098\ub2e4\ub77c\ub9c8\ubc14\uc0ac\uc544\uc790\ucc28\uce74\ud0c0\ud30c\ud558")
cands += list("\u20ac\u2030\u2022\u2013\u2014\u2026\u2018\u2019\u201c\u201d\u2122\uff21\uff22\uff23\uff11\uff12\uff13")
cands += ["\U0001F600", "\U00010348"]
for codec in sys.argv[1:]:
    out = []
    for ch in cands:
        try:
            b = ch.encode(codec)
        except Exception:
            continue
        if b.decode(codec) != ch:
            continue
        if ch != "\u20ac" and b in (b"\x80", b"\xa4"):
            continue
        out.append("%x:%s" % (ord(ch), b.hex()))
    print(codec, " ".join(out))
)";

// ICU's table says the same as Python's for this character.
inline bool icu_agrees(int id, char32_t c, const std::string& bytes) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(uni_encoding_table[id].name, &err);
  if (U_FAILURE(err)) return false;
  UChar units[2];
  int32_t n = 0;
  if (c >= 0x10000) {
    units[n++] = static_cast<UChar>(0xD7C0 + (c >> 10));
    units[n++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
  } else {
    units[n++] = static_cast<UChar>(c);
  }
  char out[16];
  const int32_t written = ucnv_fromUChars(cnv, out, sizeof out, units, n, &err);
  bool same = U_SUCCESS(err) && std::string(out, static_cast<size_t>(written)) == bytes;
  if (same) {
    UChar back[4];
    err = U_ZERO_ERROR;
    const int32_t read = ucnv_toUChars(cnv, back, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    same = U_SUCCESS(err) && read == n && std::equal(units, units + n, back);
  }
  ucnv_close(cnv);
  return same;
}

inline const Oracle& oracle() {
  static const Oracle made = [] {
    Oracle o;
    std::string args;
    for (const Codec& c : kCodecs) args += std::string(" ") + c.python;
    const std::string out = run_python(kRepertoireProgram, args);
    if (out.empty()) return o;
    std::istringstream lines(out);
    for (const Codec& c : kCodecs) {
      std::string line;
      if (!std::getline(lines, line)) return o;
      std::istringstream words(line);
      std::string codec, entry;
      words >> codec;
      std::vector<Glyph>& glyphs = o.repertoire[c.id];
      while (words >> entry) {
        const size_t colon = entry.find(':');
        const char32_t cp = static_cast<char32_t>(std::stoul(entry.substr(0, colon), nullptr, 16));
        const std::string bytes = from_hex(entry.substr(colon + 1));
        if (icu_agrees(c.id, cp, bytes)) glyphs.push_back({utf8_of(cp), bytes});
      }
    }
    // The whole texts through Python at once: one line "codec hex" each.
    const std::string list = ::testing::TempDir() + "transcode_texts_" + std::to_string(getpid());
    {
      std::ofstream file(list);
      for (const Codec& c : kCodecs) {
        o.whole[c.id] = o.make_text(c.id, 3000, 11u + static_cast<unsigned>(c.id));
        file << c.python << " " << to_hex(o.whole[c.id].utf8) << "\n";
      }
    }
    const std::string encoded = run_python(
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    codec, text = line.split()\n"
        "    print(bytes.fromhex(text).decode(\"utf-8\").encode(codec).hex())\n",
        list);
    std::remove(list.c_str());
    std::istringstream results(encoded);
    for (const Codec& c : kCodecs) {
      std::string hex;
      if (!std::getline(results, hex)) return o;
      o.whole_by_python[c.id] = from_hex(hex);
    }
    o.ok = true;
    return o;
  }();
  return made;
}

// Python's decoding of `bytes` as UTF-8 with "surrogateescape" (the bytes of invalid UTF-8 as
// U+DC80..U+DCFF), here mapped to U+0080..U+00FF, in UTF-8.
inline std::string python_widened_utf8(const std::string& bytes) {
  const std::string program =
      "import sys\n"
      "text = bytes.fromhex(sys.argv[1]).decode(\"utf-8\", \"surrogateescape\")\n"
      "text = \"\".join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)\n"
      "print(text.encode(\"utf-8\").hex())\n";
  const std::string out = run_python(program, to_hex(bytes));
  return out.empty() ? std::string("\x01no python") : from_hex(out);
}

// The mark the layer writes at the start of a new file of this encoding.
inline std::string mark_of(int id) {
  switch (id) {
    case 1: return "\xEF\xBB\xBF";
    case 2: return "\xFF\xFE";
    case 3: return "\xFE\xFF";
    case 4: return std::string("\xFF\xFE\x00\x00", 4);
    case 5: return std::string("\x00\x00\xFE\xFF", 4);
    default: return "";
  }
}

}  // namespace transcode_oracle

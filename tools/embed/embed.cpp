// Build tool: compresses data files with raw deflate and writes them out for linking.
//
//   talvane_embed set  NAME FOLDER OUTDIR   every regular file under FOLDER, sorted by path
//   talvane_embed blob NAME FILE OUTDIR     one file
//
// Writes OUTDIR/<name>.bin (the compressed streams back to back), <name>.S (.incbin of
// the .bin), <name>.cpp (the tables) and <name>.hpp (the declaration).
#include <openssl/sha.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "talvane_embed: %s\n", message.c_str());
  std::exit(1);
}

std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> deflate_raw(const std::vector<unsigned char>& input) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) die("deflateInit2 failed");
  std::vector<unsigned char> out(deflateBound(&z, input.size()) + 16);
  z.next_in = const_cast<unsigned char*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) die("deflate did not finish");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Entry {
  std::string path;  // relative, '/'-separated
  std::size_t offset = 0;
  std::size_t size = 0;
  unsigned char sha[SHA256_DIGEST_LENGTH] = {};
  std::uint64_t mtime = 0;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_text(const fs::path& path, const std::string& text) {
  // Leave an unchanged output alone so that dependants are not rebuilt.
  if (fs::exists(path)) {
    auto old = read_file(path);
    if (std::string(old.begin(), old.end()) == text) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: talvane_embed set|blob NAME SOURCE OUTDIR");
  const std::string kind = argv[1];
  const std::string name = argv[2];
  const fs::path source = argv[3];
  const fs::path outdir = argv[4];
  if (kind != "set" && kind != "blob") die("unknown kind " + kind);
  const std::string id = lower(name);
  fs::create_directories(outdir);

  std::vector<std::pair<std::string, fs::path>> files;
  if (kind == "set") {
    if (!fs::is_directory(source)) die("not a folder: " + source.string());
    for (const auto& e : fs::recursive_directory_iterator(source)) {
      if (!e.is_regular_file()) continue;
      // A data folder's README and CHANGELOG document the data; they are not part of the set.
      if (e.path().filename() == "README.md" || e.path().filename() == "CHANGELOG.txt") continue;
      files.emplace_back(fs::relative(e.path(), source).generic_string(), e.path());
    }
    // Byte-wise order: the lookup binary-searches with the same comparison.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    files.emplace_back(source.filename().generic_string(), source);
  }

  std::vector<unsigned char> blob;
  std::vector<Entry> entries;
  for (const auto& [rel, full] : files) {
    auto bytes = read_file(full);
    Entry e;
    e.path = rel;
    SHA256(bytes.data(), bytes.size(), e.sha);
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) die("cannot stat " + full.string());
    e.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    auto packed = deflate_raw(bytes);
    e.offset = blob.size();
    e.size = packed.size();
    blob.insert(blob.end(), packed.begin(), packed.end());
    entries.push_back(std::move(e));
  }

  const fs::path bin = outdir / (id + ".bin");
  {
    std::string text(blob.begin(), blob.end());
    write_text(bin, text);
  }
  const std::string data_symbol = "talvane_embedded_" + id + "_data";
  {
    std::ostringstream s;
    s << "  .section .rodata." << data_symbol << ",\"a\",@progbits\n"
      << "  .balign 16\n"
      << "  .globl " << data_symbol << "\n"
      << "  .type " << data_symbol << ", @object\n"
      << data_symbol << ":\n"
      << "  .incbin " << cpp_string(fs::absolute(bin).string()) << "\n"
      << "  .byte 0\n"
      << "  .size " << data_symbol << ", . - " << data_symbol << "\n"
      << "  .section .note.GNU-stack,\"\",@progbits\n";
    write_text(outdir / (id + ".S"), s.str());
  }
  {
    std::ostringstream h;
    h << "// Generated by talvane_embed. Do not edit.\n#pragma once\n#include \"embedded/embedded.hpp\"\n\n"
      << "namespace talvane::embedded {\n";
    if (kind == "set")
      h << "extern const EmbeddedSet " << name << ";\n";
    else
      h << "extern CompressedBlob " << name << ";\n";
    h << "}  // namespace talvane::embedded\n";
    write_text(outdir / (id + ".hpp"), h.str());
  }
  {
    std::ostringstream c;
    c << "// Generated by talvane_embed. Do not edit.\n#include \"embedded/" << id << ".hpp\"\n\n"
      << "extern \"C\" const unsigned char " << data_symbol << "[];\n\n"
      << "namespace talvane::embedded {\n";
    if (kind == "blob") {
      c << "CompressedBlob " << name << "{" << data_symbol << " + " << entries[0].offset << ", "
        << entries[0].size << "};\n";
    } else if (entries.empty()) {
      c << "const EmbeddedSet " << name << "{};\n";
    } else {
      c << "namespace {\nCompressedBlob blobs[] = {\n";
      for (const auto& e : entries)
        c << "    {" << data_symbol << " + " << e.offset << ", " << e.size << "},\n";
      c << "};\nconstexpr EmbeddedEntry entries[] = {\n";
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        c << "    {" << cpp_string(e.path) << ", &blobs[" << i << "], {";
        for (int k = 0; k < SHA256_DIGEST_LENGTH; ++k) c << (k ? "," : "") << static_cast<int>(e.sha[k]);
        c << "}, " << e.mtime << "u, " << e.mtime << "u},\n";
      }
      c << "};\n}  // namespace\n\n"
        << "const EmbeddedSet " << name << "{entries};\n";
    }
    c << "}  // namespace talvane::embedded\n";
    write_text(outdir / (id + ".cpp"), c.str());
  }
  return 0;
}

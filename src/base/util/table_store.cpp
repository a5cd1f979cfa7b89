/*
 * Keeps computed float tables as checksummed files and bounds the folder that holds them.
 * load_table and store_table join the process-wide folder, the program's fingerprint and the file
 * name, then hand over to read_stored_table and write_stored_table, which take all of these as
 * arguments. Reading treats each mismatch or failure as an absent table, while writing reports its
 * errors. A load refreshes the file's modification time, and the pruning after each store goes by
 * that time. The folder is the shared mutable state, copied in and out under a mutex.
 */
#include "util/table_store.hpp"

#include <elf.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <xxhash.h>

#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"
#include "util/siphash.hpp"

namespace talvane {

namespace {

constexpr char kMagic[8] = {'T', 'L', 'V', 'T', 'A', 'B', 'L', '1'};
// The magic and four u64 fields: 40 bytes.
constexpr std::size_t kHeaderBytes = 8 + 4 * 8;
constexpr std::size_t kChecksumBytes = 16;

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Must come last: it hashes what out holds at the call, and the digest is taken before its own
// bytes are appended. The low half goes first, as read_stored_table expects.
void put_checksum(std::vector<std::uint8_t>& out) {
  const XXH128_hash_t h = XXH3_128bits(out.data(), out.size());
  put_u64(out, h.low64);
  put_u64(out, h.high64);
}

// The description of the first NT_GNU_BUILD_ID note of the main program.
int find_build_id(dl_phdr_info* info, std::size_t, void* data) {
  auto& id = *static_cast<std::vector<std::uint8_t>*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    // Addresses in the program header are relative to where the program was loaded, so the load
    // address is added.
    const auto* at = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr);
    const std::uint8_t* end = at + segment.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const std::uint8_t* name = at + sizeof note;
      // Name and description are each padded to a multiple of 4, while the header gives their
      // lengths without padding: a length of 5 takes up 8 bytes.
      const std::uint8_t* desc = name + ((note.n_namesz + 3) & ~3u);
      const std::uint8_t* next = desc + ((note.n_descsz + 3) & ~3u);
      // A note that claims to reach past its segment ends the scan of that segment before its
      // contents are read.
      if (next > end) break;
      // The length of 4 counts the terminating zero of "GNU".
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        id.assign(desc, desc + note.n_descsz);
        // A nonzero return stops dl_iterate_phdr.
        return 1;
      }
      at = next;
    }
  }
  return 1;  // the main program comes first; the libraries are not asked
}

struct Store {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
};

Store& store() {
  static Store* s = new Store();  // never freed: renders may outlive static destruction
  return *s;
}

}  // namespace

std::optional<std::filesystem::path> user_cache_folder() {
  // An empty or relative XDG_CACHE_HOME is passed over, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "talvane";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".cache" / "talvane";
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the user has no entry. pw_dir points into buffer, so
  // the path is built while buffer is alive.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::filesystem::path(found->pw_dir) / ".cache" / "talvane";
  return std::nullopt;
}

std::optional<std::uint64_t> program_fingerprint() {
  // Worked out on the first call and kept, an absent build ID included; initialising a local
  // static is safe between threads.
  static const std::optional<std::uint64_t> fingerprint = []() -> std::optional<std::uint64_t> {
    std::vector<std::uint8_t> id;
    dl_iterate_phdr(&find_build_id, &id);
    if (id.empty()) return std::nullopt;
    return siphash13(id);
  }();
  return fingerprint;
}

void set_table_store_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(store().mutex);
  store().folder = std::move(folder);
}

std::optional<std::filesystem::path> table_store_folder() {
  std::lock_guard lock(store().mutex);
  // Returns a copy made under the lock, so a later set_table_store_folder does not disturb a
  // caller that is using it.
  return store().folder;
}

std::filesystem::path stored_table_path(const std::filesystem::path& folder, std::string_view kind,
                                        std::uint64_t key) {
  // Kind "spectral-exposure" with key 255 gives "spectral-exposure-00000000000000ff.bin".
  // is_table_file_name recognises this form, so the two must change together.
  return folder / fmt::format("{}-{:016x}.bin", kind, key);
}

std::optional<StoredTable> read_stored_table(const std::filesystem::path& file, std::uint64_t key,
                                             std::uint64_t program, std::size_t count) {
  const std::size_t payload = kHeaderBytes + count * sizeof(float);
  auto opened = RegularFile::open(file);
  // The size must match exactly: 1000 values need 40 + 4000 + 16 = 4056 bytes. A cut or lengthened
  // file is turned away before anything is read or the table allocated.
  if (!opened || opened->size() != payload + kChecksumBytes) return std::nullopt;
  const auto read_whole = [&](void* into, std::size_t size) {
    auto* at = static_cast<std::uint8_t*>(into);
    for (std::size_t done = 0; done < size;) {
      auto n = opened->read(at + done, size - done);
      // A read may give fewer bytes than asked, so the loop goes on; an end of file before `size`
      // bytes is a failure.
      if (!n || *n == 0) return false;
      done += *n;
    }
    return true;
  };
  // The header, then the values straight into the table and the checksum: no second copy
  // of a table of megabytes is made.
  std::array<std::uint8_t, kHeaderBytes> header{};
  if (!read_whole(header.data(), header.size())) return std::nullopt;
  if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint8_t* head = header.data() + sizeof kMagic;
  // After the magic the key lies at 0, the program at 8, the tag at 16 and the count at 24. The
  // tag is not checked but handed back to the caller.
  if (get_u64(head) != key || get_u64(head + 8) != program || get_u64(head + 24) != count) return std::nullopt;
  StoredTable table;
  table.tag = get_u64(head + 16);
  table.values.resize(count);
  static_assert(std::endian::native == std::endian::little, "the values are stored as they lie in memory");
  std::array<std::uint8_t, kChecksumBytes> checksum{};
  if (!read_whole(table.values.data(), count * sizeof(float)) || !read_whole(checksum.data(), checksum.size()))
    return std::nullopt;
  // Feeding header and values in file order gives the same digest as put_checksum gets from one
  // joined buffer.
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) return std::nullopt;
  XXH3_128bits_reset(state);
  XXH3_128bits_update(state, header.data(), header.size());
  XXH3_128bits_update(state, table.values.data(), count * sizeof(float));
  const XXH128_hash_t h = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  if (get_u64(checksum.data()) != h.low64 || get_u64(checksum.data() + 8) != h.high64) return std::nullopt;
  return table;
}

Status write_stored_table(const std::filesystem::path& file, std::uint64_t key, std::uint64_t program,
                          std::uint64_t tag, std::span<const float> values) {
  // The fields must follow in the order in which read_stored_table picks them out by offset.
  std::vector<std::uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  bytes.reserve(kHeaderBytes + values.size() * sizeof(float) + kChecksumBytes);
  put_u64(bytes, key);
  put_u64(bytes, program);
  put_u64(bytes, tag);
  put_u64(bytes, values.size());
  static_assert(std::endian::native == std::endian::little, "the values are stored as they lie in memory");
  const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
  bytes.insert(bytes.end(), raw, raw + values.size() * sizeof(float));
  put_checksum(bytes);
  return write_file_atomically(file, std::as_bytes(std::span(bytes)), NewFile::Private, AtLink::Replace);
}

namespace {

// "<kind>-<16 hex digits>.bin", as stored_table_path names a table.
bool is_table_file_name(const std::string& name) {
  constexpr std::size_t kTail = 1 + 16 + 4;  // "-", the key, ".bin"
  // A name of 21 bytes or fewer has no room for a kind. The key's digits are lower case only, as
  // {:016x} writes them.
  if (name.size() <= kTail || !name.ends_with(".bin") || name[name.size() - kTail] != '-') return false;
  const std::string_view key = std::string_view(name).substr(name.size() - kTail + 1, 16);
  return std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Walks the files from newest to oldest and keeps them while they fit. With a budget of 100, a
// `keep` of 30 and others of 50, 40 and 10, the 50 stays (80 in all), the 40 would make 120 and
// goes, and the older 10 goes too although it would fit.
void prune_table_store(const std::filesystem::path& folder, std::uintmax_t budget, const std::filesystem::path& keep) {
  struct Entry {
    std::filesystem::file_time_type used;
    std::filesystem::path path;
    std::uintmax_t size = 0;
  };
  std::vector<Entry> entries;
  std::uintmax_t kept = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& e = *it;
    // Separate from ec, which ends the loop: a file that vanishes during the scan is skipped and
    // the rest are still seen.
    std::error_code entry_ec;
    if (!e.is_regular_file(entry_ec) || !is_table_file_name(e.path().filename().string())) continue;
    const std::uintmax_t size = e.file_size(entry_ec);
    if (entry_ec) continue;
    // Paths are compared as written, not resolved, so `keep` must be built from the same `folder`,
    // as store_table does.
    if (e.path() == keep) {
      kept += size;
      continue;
    }
    const auto used = e.last_write_time(entry_ec);
    if (entry_ec) continue;
    entries.push_back({used, e.path(), size});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Equal times are ordered by path, so the choice does not depend on the order of the directory
    // listing.
    return a.used != b.used ? a.used > b.used : a.path < b.path;
  });
  bool over = false;
  for (const Entry& e : entries) {
    // Once a file does not fit, `over` stays set, so no older file outlives a newer one that was
    // dropped for space.
    over = over || kept + e.size > budget;
    if (!over) {
      kept += e.size;
      continue;
    }
    std::error_code removed;
    std::filesystem::remove(e.path, removed);
  }
}

std::optional<StoredTable> load_table(std::string_view kind, std::uint64_t key, std::size_t count) {
  const auto folder = table_store_folder();
  const auto program = program_fingerprint();
  if (!folder || !program) return std::nullopt;
  const auto file = stored_table_path(*folder, kind, key);
  auto table = read_stored_table(file, key, *program, count);
  if (table) {
    std::error_code ec;  // the mark only orders the pruning
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), ec);
  }
  return table;
}

Status store_table(std::string_view kind, std::uint64_t key, std::uint64_t tag, std::span<const float> values) {
  const auto folder = table_store_folder();
  const auto program = program_fingerprint();
  // A store that is off counts as success, so callers need no special case.
  if (!folder || !program) return {};
  // The folders on the way, private to the user when they are new.
  std::filesystem::path made;
  for (const auto& part : *folder) {
    made /= part;
    // EEXIST covers the parts already there, the root included, and leaves their permissions as
    // they are.
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(fmt::format("cannot make {}: {}", made.string(), std::strerror(errno)));
  }
  const auto file = stored_table_path(*folder, kind, key);
  if (auto written = write_stored_table(file, key, *program, tag, values); !written) return written;
  // Runs after the write so that the new file counts towards the budget, and passes it as `keep`
  // so that it survives even when larger than the budget.
  prune_table_store(*folder, TABLE_STORE_BUDGET, file);
  return {};
}

}  // namespace talvane

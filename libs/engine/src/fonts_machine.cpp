// The faces of the machine for characters no face of a family has, and the faces opened
// for drawing and printing: one search and one set of open files for the window and paper.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/fonts.h"
#include "pdf/font_file.h"

namespace engine::fonts {

namespace {
namespace machine_detail {

struct Mapped {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ~Mapped() {
    if (data) ::munmap(const_cast<std::uint8_t*>(data), size);
  }
};

using Clock = std::chrono::steady_clock;

struct Listed {
  std::string path;
  int index = 0;
  FcCharSet* chars = nullptr;  // held for the program's life
};

// Read once, never changed after.
struct Index {
  std::vector<Listed> faces;
  FcCharSet* any = nullptr;  // every character some face maps
  std::map<std::pair<std::string, int>, std::uint16_t> by_file;
};

struct Search {
  std::mutex mu;
  std::condition_variable idle;
  std::unique_ptr<const Index> index;
  std::unordered_map<int, std::vector<std::uint16_t>> ranked;  // by block: candidates in fontconfig's order
  std::map<int, char32_t> wanted;                               // blocks waiting for the worker
  bool worker = false;                                          // a worker runs
  std::vector<std::shared_ptr<const pdf::FontFile>> opened;     // by candidate, once tried
  std::vector<char> tried;
  std::unordered_map<char32_t, std::uint16_t> found;  // characters some face maps, by candidate
  // Set by a window: searches go to the worker, the rest is capped per frame.
  std::function<void()> wake;
  bool aside = false;
  Clock::duration allowance{}, spent{};
  bool ran_out = false;
  std::uint64_t findings = 0;
};

// Never destroyed: a worker may still be reading fonts while the program exits.
Search& search() {
  static auto& s = *new Search;
  return s;
}

FcPattern* machine_pattern(const FcCharSet* chars) {
  FcPattern* pat = FcPatternCreate();
  if (chars) FcPatternAddCharSet(pat, FC_CHARSET, const_cast<FcCharSet*>(chars));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  return pat;
}

// The faces fontconfig sorts for the pattern that can be drawn: scalable outlines with a
// character map and a file. Colour and bitmap faces have no outlines to draw at any size.
template <class Each>
void sorted_faces(const FcCharSet* chars, Each each) {
  FcPattern* pat = machine_pattern(chars);
  FcResult res = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* have = nullptr;
    FcBool scalable = FcFalse, color = FcFalse;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &have) != FcResultMatch) continue;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    if (FcPatternGetBool(p, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    each(std::string(reinterpret_cast<const char*>(file)), std::max(index, 0), have);
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pat);
}

std::unique_ptr<const Index> read_index() {
  auto ix = std::make_unique<Index>();
  if (!FcInit()) return ix;
  ix->any = FcCharSetCreate();
  sorted_faces(nullptr, [&](std::string path, int index, FcCharSet* have) {
    if (ix->faces.size() >= 0xFFFF || ix->by_file.contains({path, index})) return;
    ix->by_file.emplace(std::pair{path, index}, static_cast<std::uint16_t>(ix->faces.size()));
    FcCharSetMerge(ix->any, have, nullptr);
    ix->faces.push_back({std::move(path), index, FcCharSetCopy(have)});
  });
  return ix;
}

std::vector<std::uint16_t> rank(const Index& ix, char32_t sample) {
  std::vector<std::uint16_t> out;
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, sample);
  sorted_faces(cs, [&](const std::string& path, int index, FcCharSet*) {
    if (auto it = ix.by_file.find({path, index}); it != ix.by_file.end()) out.push_back(it->second);
  });
  FcCharSetDestroy(cs);
  return out;
}

int block_of(char32_t c) {
  const auto b = ublock_getCode(static_cast<UChar32>(c));
  return b != UBLOCK_NO_BLOCK && b != UBLOCK_INVALID_CODE ? static_cast<int>(b) : -1 - static_cast<int>(c >> 8);
}

void found_more(Search& s, std::unique_lock<std::mutex>& lock) {
  ++s.findings;
  s.idle.notify_all();
  if (auto wake = s.wake) {
    lock.unlock();
    wake();
    lock.lock();
  }
}

// Reads the faces, then ranks the blocks asked for, one at a time, off the caller's thread.
void work() {
  Search& s = search();
  std::unique_lock lock(s.mu);
  while (true) {
    if (!s.index) {
      lock.unlock();
      auto ix = read_index();
      lock.lock();
      s.opened.assign(ix->faces.size(), nullptr);
      s.tried.assign(ix->faces.size(), 0);
      s.index = std::move(ix);
    } else if (!s.wanted.empty()) {
      const auto [block, sample] = *s.wanted.begin();
      s.wanted.erase(s.wanted.begin());
      lock.unlock();
      auto order = rank(*s.index, sample);
      lock.lock();
      s.ranked.emplace(block, std::move(order));
    } else {
      break;
    }
    found_more(s, lock);
  }
  s.worker = false;
  s.idle.notify_all();
}

void start_worker(Search& s) {
  if (s.worker) return;
  s.worker = true;
  std::thread(work).detach();
}

// The faces read and the block ranked, or null when the worker is still at it (and the
// caller does not wait).
const std::vector<std::uint16_t>* ranked(Search& s, std::unique_lock<std::mutex>& lock, char32_t c, bool wait,
                                         bool& none) {
  const bool aside = s.aside && !wait;
  if (!s.index) {
    start_worker(s);
    if (aside) return nullptr;
    s.idle.wait(lock, [&] { return s.index != nullptr; });
  }
  if (!s.index->any || !FcCharSetHasChar(s.index->any, c)) {
    none = true;
    return nullptr;
  }
  const int block = block_of(c);
  if (auto it = s.ranked.find(block); it != s.ranked.end()) return &it->second;
  s.wanted.emplace(block, c);
  start_worker(s);
  if (aside) return nullptr;
  s.idle.wait(lock, [&] { return s.ranked.contains(block) || !s.worker; });
  auto it = s.ranked.find(block);
  return it != s.ranked.end() ? &it->second : nullptr;
}

}  // namespace machine_detail
}  // namespace

std::shared_ptr<const pdf::FontFile> open_face(const std::string& path, std::uint32_t index) {
  using machine_detail::Mapped;
  static std::mutex mu;
  static auto& cache = *new std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const pdf::FontFile>>;
  std::lock_guard lock(mu);
  const auto key = std::make_pair(path, index);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::shared_ptr<const pdf::FontFile> face;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        auto m = std::make_shared<Mapped>();
        m->data = static_cast<const std::uint8_t*>(p);
        m->size = static_cast<std::size_t>(st.st_size);
        face = pdf::FontFile::open(m, {m->data, m->size}, index);
      }
    }
    ::close(fd);
  }
  cache.emplace(key, face);
  return face;
}

MachineFace machine_face(char32_t c, bool wait) {
  using namespace machine_detail;
  Search& s = search();
  std::unique_lock lock(s.mu);
  auto answer = [&](std::uint16_t id) {
    const Listed& cand = s.index->faces[id];
    return MachineFace{Coverage::Face, cand.path, static_cast<std::uint32_t>(cand.index), s.opened[id].get()};
  };
  if (auto it = s.found.find(c); it != s.found.end()) return answer(it->second);
  bool none = false;
  const auto* order = ranked(s, lock, c, wait, none);
  if (none) return {};
  if (!order) return {Coverage::Later, {}, 0, nullptr};
  // Opening faces is the one cost left on the caller's thread: a window's frame takes its share.
  const bool aside = s.aside && !wait;
  if (aside && s.spent >= s.allowance) {
    s.ran_out = true;
    return {Coverage::Later, {}, 0, nullptr};
  }
  const auto start = Clock::now();
  MachineFace out;
  for (const std::uint16_t id : *order) {
    const Listed& cand = s.index->faces[id];
    if (!FcCharSetHasChar(cand.chars, c)) continue;
    if (!s.tried[id]) {
      s.tried[id] = 1;
      s.opened[id] = open_face(cand.path, static_cast<std::uint32_t>(cand.index));
    }
    if (s.opened[id] && s.opened[id]->glyph(c)) {
      s.found.emplace(c, id);
      out = answer(id);
      break;
    }
  }
  if (aside) s.spent += Clock::now() - start;
  return out;
}

void search_faces_aside(std::function<void()> wake, double per_frame_ms) {
  auto& s = machine_detail::search();
  std::lock_guard lock(s.mu);
  s.aside = static_cast<bool>(wake);
  s.wake = std::move(wake);
  s.allowance = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(std::max(per_frame_ms, 0.001)));
  s.spent = {};
  // The faces are read while the window starts, before any text needs them.
  if (s.aside && !s.index) machine_detail::start_worker(s);
}

std::uint64_t face_search_frame() {
  auto& s = machine_detail::search();
  std::lock_guard lock(s.mu);
  s.spent = {};
  if (std::exchange(s.ran_out, false)) ++s.findings;
  return s.findings;
}

bool face_search_ran_out() {
  auto& s = machine_detail::search();
  std::lock_guard lock(s.mu);
  return s.ran_out;
}

}  // namespace engine::fonts

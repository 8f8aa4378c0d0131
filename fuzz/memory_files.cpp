/*
 * Puts a table of in-memory calls in the platform layer's place and keeps the files behind them in
 * one process-wide FileSystem. A path goes through Normalise to a key of the node map. An open
 * adds a Description that shares ownership of the node, and later calls reach it from the
 * descriptor number through Handle. Names and contents are therefore separate: a node lives as
 * long as a name or an open descriptor refers to it. ResetMemoryFiles must run first, since it
 * installs the calls and makes the root directories that opens and writes look up as parents.
 */
#include "memory_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "hovra/platform/system_calls.h"

namespace hovra::fuzz {

namespace {

// No file grows beyond this: a write past it fails with EFBIG, as under a
// file size limit, so that an offset from hostile data cannot take all memory.
constexpr std::uint64_t kLargestFile = std::uint64_t{64} << 20;

// The full device reads as zeros and refuses writes with ENOSPC; it has no stored bytes.
enum class Kind { kFile, kDirectory, kFullDevice };

struct Description;

// What a name leads to, without the name itself: after MemoryLink two map keys share one Node,
// with the same bytes, id and locks.
struct Node {
  Kind kind = Kind::kFile;
  // Reported as st_ino. A rename or a rewrite in place keeps it.
  std::uint64_t id = 0;
  std::vector<unsigned char> bytes;
  // Whole-file locks of open file descriptions, as F_OFD_SETLK and flock
  // keep them: one exclusive holder, or any number of shared ones.
  const Description* exclusive = nullptr;
  // Plain pointers, compared but not followed, because a Description already owns its Node and
  // owning back would form a cycle. They must be removed before the Description goes.
  std::vector<const Description*> shared;
};

// One successful open. Two opens of a path give two of these over the same Node, so their offsets
// and locks are separate.
struct Description {
  std::shared_ptr<Node> node;
  // Moved by MemoryWrite alone; the calls that take an explicit offset neither read nor change it.
  std::uint64_t offset = 0;
  bool writable = false;
};

// A directory listing: a snapshot of the names, handed out one by one.
struct Listing {
  std::vector<std::string> names;
  std::size_t next = 0;
  // Storage for what MemoryReaddir returns, overwritten by the next call on the same listing.
  dirent entry{};
};

struct FileSystem {
  std::map<std::string, std::shared_ptr<Node>> nodes;  // by normalised path
  // A closed descriptor leaves a null slot, so the numbers of the others stay put and MemoryOpen
  // can reuse the gap.
  std::vector<std::unique_ptr<Description>> handles;   // index + kFirstMemoryHandle
  std::vector<std::unique_ptr<Listing>> listings;
  // Not set back by ResetMemoryFiles, so an id does not come round again in a later run.
  std::uint64_t nextId = 1;
  os::SystemCalls system{};  // the calls in place before
};

FileSystem& Files() {
  static FileSystem* files = new FileSystem;  // outlives every exit handler
  return *files;
}

// The path from the root with no trailing '/', relative paths taken from
// the root; "/mem" for the root itself.
// Whether an absolute path is already in that form: no empty, "." or ".."
// part and no trailing '/' (the common case, taken without copying parts).
bool IsNormal(std::string_view p) {
  if (p.empty() || p[0] != '/' || (p.size() > 1 && p.back() == '/')) return false;
  for (std::size_t at = 0; at < p.size(); ++at) {
    if (p[at] != '/') continue;
    // Looks at the part after each '/': "/mem//x" fails at the second slash, "/mem/./x" at the
    // dot, while "/" alone passes with an empty rest.
    const std::string_view rest = p.substr(at + 1);
    if (rest.starts_with('/') || rest == "." || rest.starts_with("./") || rest == ".." ||
        rest.starts_with("../")) {
      return false;
    }
  }
  return true;
}

std::string Normalise(const char* path) {
  if (IsNormal(path)) return path;
  // An empty path also comes here and becomes "/mem/", then "/mem". A null path is not allowed.
  std::string p = path[0] == '/' ? std::string(path) : std::string(kMemoryRoot) + path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string out;
  std::size_t at = 0;
  while (at < p.size()) {
    std::size_t end = p.find('/', at + 1);
    if (end == std::string::npos) end = p.size();
    // Each part keeps its leading '/', so a doubled slash shows up as the part "/". For
    // "a/../b.grd" the parts are "/mem", "/a", "/.." and "/b.grd": "/.." cuts "/a" off again and
    // the result is "/mem/b.grd".
    std::string part = p.substr(at, end - at);
    if (part == "/" || part == "/.") {
    } else if (part == "/..") {
      const std::size_t cut = out.rfind('/');
      // At the root there is nothing left to cut, so ".." stays at the root.
      out.erase(cut == std::string::npos ? 0 : cut);
    } else {
      out += part;
    }
    at = end;
  }
  return out.empty() ? "/" : out;
}

// Expects a normalised path: "/mem/a/b" gives "/mem/a", and "/mem" gives "/", which is also its
// own parent.
std::string Parent(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
}

std::shared_ptr<Node> Find(const std::string& path) {
  const auto it = Files().nodes.find(path);
  return it == Files().nodes.end() ? nullptr : it->second;
}

// Replaces the entry if the path is taken and does not look at the parent; callers that need
// either rule test it beforehand.
std::shared_ptr<Node> MakeNode(const std::string& path, Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = Files().nextId++;
  Files().nodes[path] = node;
  return node;
}

Description* Handle(int fd) {
  // Descriptor 1002 is index 2. Numbers below kFirstMemoryHandle, beyond the table or already
  // closed all give null, which the callers turn into EBADF.
  const long index = static_cast<long>(fd) - kFirstMemoryHandle;
  if (index < 0 || index >= static_cast<long>(Files().handles.size())) return nullptr;
  return Files().handles[static_cast<std::size_t>(index)].get();
}

int Fail(int error) {
  errno = error;
  return -1;
}

void Describe(const Node& node, struct stat* info) {
  // Fields not set below, the times among them, read as zero. With one device number for all
  // nodes, st_ino alone tells files apart.
  std::memset(info, 0, sizeof *info);
  info->st_dev = 1;
  info->st_ino = static_cast<ino_t>(node.id);
  info->st_nlink = 1;
  info->st_uid = geteuid();  // every file the process's own
  info->st_mode = node.kind == Kind::kDirectory    ? S_IFDIR | 0755
                  : node.kind == Kind::kFullDevice ? S_IFCHR | 0666
                                                   : S_IFREG | 0644;
  info->st_size = static_cast<off_t>(node.bytes.size());
}

int MemoryOpen(const char* path, int flags, mode_t) {
  const std::string name = Normalise(path);
  std::shared_ptr<Node> node = Find(name);
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // Tested before anything is created or truncated, so an exclusive create leaves an existing file
  // as it was.
  if (node != nullptr && (flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
  if (node == nullptr) {
    if (!(flags & O_CREAT)) return Fail(ENOENT);
    const std::shared_ptr<Node> dir = Find(Parent(name));
    if (dir == nullptr) return Fail(ENOENT);
    if (dir->kind != Kind::kDirectory) return Fail(ENOTDIR);
    node = MakeNode(name, Kind::kFile);
  }
  // A directory can be opened for reading without O_CREAT, and in no other way.
  if (node->kind == Kind::kDirectory && (writing || (flags & O_CREAT))) return Fail(EISDIR);
  // The node is emptied in place, so other descriptors on the file see the truncation too.
  if (node->kind == Kind::kFile && writing && (flags & O_TRUNC)) node->bytes.clear();
  auto description = std::make_unique<Description>();
  description->node = node;
  description->writable = writing;
  auto& handles = Files().handles;
  // The lowest free slot wins: with 1000 and 1002 open, the next open returns 1001.
  std::size_t slot = 0;
  while (slot < handles.size() && handles[slot] != nullptr) ++slot;
  if (slot == handles.size()) handles.emplace_back();
  handles[slot] = std::move(description);
  return kFirstMemoryHandle + static_cast<int>(slot);
}

// Releases whatever lock `d` holds on its node.
void Unlock(const Description& d) {
  Node& node = *d.node;
  if (node.exclusive == &d) node.exclusive = nullptr;
  std::erase(node.shared, &d);
}

// Takes or releases a whole-file lock of `d`: 0, or -1 with EAGAIN when
// another description holds a lock that conflicts.
int Lock(Description& d, bool exclusive, bool release) {
  Node& node = *d.node;
  // The description's own lock goes first so that it cannot conflict with itself: a sole shared
  // holder can become exclusive. What remains in the node belongs to others. A refused request
  // therefore ends with no lock held.
  Unlock(d);
  if (release) return 0;
  const bool othersShare = !node.shared.empty();
  if (node.exclusive != nullptr || (exclusive && othersShare)) return Fail(EAGAIN);
  if (exclusive) {
    node.exclusive = &d;
  } else {
    node.shared.push_back(&d);
  }
  return 0;
}

int MemoryFcntl(int fd, int command, struct flock* lock) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  // Setting an open file description lock is the one command supported. The range in the flock
  // structure is not read, as locks cover the whole file.
  if (command != F_OFD_SETLK || lock == nullptr) return Fail(EINVAL);
  return Lock(*d, lock->l_type == F_WRLCK, lock->l_type == F_UNLCK);
}

int MemoryFlock(int fd, int operation) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  // An operation with neither LOCK_EX nor LOCK_UN counts as shared. A conflict returns at once,
  // whether or not LOCK_NB is given.
  return Lock(*d, (operation & LOCK_EX) != 0, (operation & LOCK_UN) != 0);
}

int MemoryClose(int fd) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  // Must come before the reset: the node may outlive this description, and would keep its address
  // as a lock holder that nobody could release.
  Unlock(*d);
  Files().handles[static_cast<std::size_t>(fd - kFirstMemoryHandle)].reset();
  return 0;
}

ssize_t ReadFrom(Description& d, void* buffer, std::size_t size, std::uint64_t offset) {
  if (d.node->kind == Kind::kDirectory) return Fail(EISDIR);
  if (d.node->kind == Kind::kFullDevice) {
    std::memset(buffer, 0, size);
    return static_cast<ssize_t>(size);
  }
  const std::vector<unsigned char>& bytes = d.node->bytes;
  if (offset >= bytes.size()) return 0;
  // A read across the end is short: 8 bytes wanted at offset 6 of a 10-byte file give 4. The test
  // above keeps the subtraction from wrapping.
  const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, n);
  return static_cast<ssize_t>(n);
}

ssize_t WriteTo(Description& d, const void* data, std::size_t size, std::uint64_t offset) {
  if (!d.writable) return Fail(EBADF);
  if (d.node->kind == Kind::kFullDevice) return Fail(ENOSPC);
  if (d.node->kind == Kind::kDirectory) return Fail(EISDIR);
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow. With 4 bytes left below the limit, a write of 8 fails whole and stores
  // nothing.
  if (offset > kLargestFile || size > kLargestFile - offset) return Fail(EFBIG);
  std::vector<unsigned char>& bytes = d.node->bytes;
  // Growing fills a gap between the old end and the offset with zeros.
  if (bytes.size() < offset + size) bytes.resize(offset + size);
  // With no bytes to copy, either pointer may be null, which memcpy does not allow.
  if (size > 0) std::memcpy(bytes.data() + offset, data, size);
  return static_cast<ssize_t>(size);
}

ssize_t MemoryPread(int fd, void* buffer, std::size_t size, off_t offset) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  if (offset < 0) return Fail(EINVAL);
  return ReadFrom(*d, buffer, size, static_cast<std::uint64_t>(offset));
}

ssize_t MemoryPwrite(int fd, const void* data, std::size_t size, off_t offset) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  if (offset < 0) return Fail(EINVAL);
  return WriteTo(*d, data, size, static_cast<std::uint64_t>(offset));
}

ssize_t MemoryWrite(int fd, const void* data, std::size_t size) {
  Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  // A failed write leaves the offset where it was.
  const ssize_t put = WriteTo(*d, data, size, d->offset);
  if (put > 0) d->offset += static_cast<std::uint64_t>(put);
  return put;
}

int MemoryFstat(int fd, struct stat* info) {
  const Description* d = Handle(fd);
  if (d == nullptr) return Fail(EBADF);
  Describe(*d->node, info);
  return 0;
}

int MemoryStat(const char* path, struct stat* info) {
  const std::shared_ptr<Node> node = Find(Normalise(path));
  if (node == nullptr) return Fail(ENOENT);
  Describe(*node, info);
  return 0;
}

int MemoryUnlink(const char* path) {
  const std::string name = Normalise(path);
  const std::shared_ptr<Node> node = Find(name);
  if (node == nullptr) return Fail(ENOENT);
  if (node->kind == Kind::kDirectory) return Fail(EISDIR);
  // Removes the name alone; open descriptors go on reading and writing the node they share.
  Files().nodes.erase(name);
  return 0;
}

DIR* MemoryOpendir(const char* path) {
  const std::string name = Normalise(path);
  const std::shared_ptr<Node> node = Find(name);
  if (node == nullptr) return errno = ENOENT, nullptr;
  if (node->kind != Kind::kDirectory) return errno = ENOTDIR, nullptr;
  auto listing = std::make_unique<Listing>();
  listing->names = {".", ".."};
  for (const std::string& entry : MemoryDirectoryEntries(name)) listing->names.push_back(entry);
  // The vector holds pointers, so the Listing's address, which serves as the DIR handle, stays
  // valid when the vector grows.
  Files().listings.push_back(std::move(listing));
  return reinterpret_cast<DIR*>(Files().listings.back().get());
}

dirent* MemoryReaddir(DIR* stream) {
  auto* listing = reinterpret_cast<Listing*>(stream);
  // The end leaves errno alone, which is how a readdir caller tells it from an error.
  if (listing->next == listing->names.size()) return nullptr;
  const std::string& name = listing->names[listing->next++];
  // Names too long for d_name are cut to leave room for the terminating zero.
  const std::size_t n = std::min(name.size(), sizeof listing->entry.d_name - 1);
  std::memcpy(listing->entry.d_name, name.data(), n);
  listing->entry.d_name[n] = '\0';
  return &listing->entry;
}

int MemoryClosedir(DIR* stream) {
  auto& listings = Files().listings;
  // The stream is compared by address and not followed, so an unknown or already closed one gives
  // EBADF.
  const auto it = std::find_if(listings.begin(), listings.end(), [stream](const auto& l) {
    return reinterpret_cast<DIR*>(l.get()) == stream;
  });
  if (it == listings.end()) return Fail(EBADF);
  listings.erase(it);
  return 0;
}

char* MemoryGetcwd(char* buffer, std::size_t size) {
  const std::string root = Normalise(kMemoryRoot);
  // The terminating zero needs room too: "/mem" takes a buffer of at least 5 bytes.
  if (size <= root.size()) return errno = ERANGE, nullptr;
  std::memcpy(buffer, root.c_str(), root.size() + 1);
  return buffer;
}

// Moves or links `from` to `to`; `replace` false refuses an existing `to`.
int MoveNode(const char* from, const char* to, bool replace, bool keep) {
  const std::string source = Normalise(from);
  const std::string target = Normalise(to);
  const std::shared_ptr<Node> node = Find(source);
  if (node == nullptr) return Fail(ENOENT);
  const std::shared_ptr<Node> dir = Find(Parent(target));
  if (dir == nullptr || dir->kind != Kind::kDirectory) return Fail(ENOENT);
  if (!replace && Find(target) != nullptr) return Fail(EEXIST);
  // A node that already had the target name loses it here, and lives on only through other names
  // or open descriptors.
  Files().nodes[target] = node;
  // Renaming a path to itself must not erase the entry just written, which would lose the file.
  if (!keep && source != target) Files().nodes.erase(source);
  return 0;
}

// The directory descriptors are ignored; relative paths start at kMemoryRoot.
int MemoryRenameat2(int, const char* from, int, const char* to, unsigned flags) {
  return MoveNode(from, to, (flags & 1u) == 0, false);  // 1: RENAME_NOREPLACE
}

int MemoryLink(const char* from, const char* to) { return MoveNode(from, to, false, true); }

}  // namespace

void ResetMemoryFiles(const char* fullDevice) {
  FileSystem& files = Files();
  static const bool installed = [&files] {
    os::SystemCalls calls = {};
    calls.open = MemoryOpen;
    calls.close = MemoryClose;
    calls.pread = MemoryPread;
    calls.pwrite = MemoryPwrite;
    calls.write = MemoryWrite;
    calls.fstat = MemoryFstat;
    calls.fcntl = MemoryFcntl;
    calls.flock = MemoryFlock;
    calls.stat = MemoryStat;
    calls.lstat = MemoryStat;
    calls.unlink = MemoryUnlink;
    calls.opendir = MemoryOpendir;
    calls.readdir = MemoryReaddir;
    calls.closedir = MemoryClosedir;
    calls.getcwd = MemoryGetcwd;
    // The first swap is what yields the earlier table. Its dladdr and kill are then carried over,
    // and the second swap installs the completed table.
    files.system = os::SwapSystemCalls(calls);
    calls.dladdr = files.system.dladdr;
    calls.renameat2 = MemoryRenameat2;
    calls.link = MemoryLink;
    calls.kill = files.system.kill;
    os::SwapSystemCalls(calls);
    return true;
  }();
  (void)installed;
  files.nodes.clear();
  // Clearing the table makes descriptors start at kFirstMemoryHandle again and frees nodes that
  // were held open. Locks need no release, because the nodes that record them go as well.
  files.handles.clear();
  files.listings.clear();
  MakeNode("/", Kind::kDirectory);
  MakeNode(Normalise(kMemoryRoot), Kind::kDirectory);
  // Needs no parent directory: "/dev/full" can exist without "/dev".
  if (fullDevice != nullptr) MakeNode(Normalise(fullDevice), Kind::kFullDevice);
}

void MakeMemoryDirectory(const std::string& path) {
  const std::string name = Normalise(path.c_str());
  const std::shared_ptr<Node> parent = Find(Parent(name));
  // Does nothing when the parent is missing or the name is taken, and the caller is not told.
  if (parent != nullptr && parent->kind == Kind::kDirectory && Find(name) == nullptr) {
    MakeNode(name, Kind::kDirectory);
  }
}

bool WriteMemoryFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::string name = Normalise(path.c_str());
  const std::shared_ptr<Node> parent = Find(Parent(name));
  if (parent == nullptr || parent->kind != Kind::kDirectory) return false;
  std::shared_ptr<Node> node = Find(name);
  if (node != nullptr && node->kind != Kind::kFile) return false;
  if (node == nullptr) node = MakeNode(name, Kind::kFile);
  // The contents change inside the existing node, so its id stays and open descriptors see the new
  // bytes. The kLargestFile limit is not applied here.
  node->bytes = bytes;
  return true;
}

bool ReadMemoryFile(const std::string& path, std::vector<unsigned char>& bytes) {
  const std::shared_ptr<Node> node = Find(Normalise(path.c_str()));
  // On failure `bytes` keeps what it held.
  if (node == nullptr || node->kind != Kind::kFile) return false;
  bytes = node->bytes;
  return true;
}

std::vector<std::string> MemoryDirectoryEntries(const std::string& path) {
  const std::string name = Normalise(path.c_str());
  // The closing '/' keeps a sibling such as "/memo" out of the listing of "/mem".
  const std::string prefix = name == "/" ? "/" : name + "/";
  std::vector<std::string> names;
  // The map is sorted, so all paths with the prefix lie together from lower_bound on, and names
  // come out in byte order. For "/mem", "/mem/a" gives "a", while "/mem/a/b" leaves "a/b" and is
  // skipped as deeper.
  for (auto it = Files().nodes.lower_bound(prefix);
       it != Files().nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return names;
}

int OpenMemoryHandles() {
  int open = static_cast<int>(Files().listings.size());
  // Closed descriptors remain as null slots and must not count, whereas closed listings are
  // erased, so their number is simply the size.
  for (const auto& h : Files().handles) open += h != nullptr;
  return open;
}

int CloseMemoryHandle(int handle) { return MemoryClose(handle); }

}  // namespace hovra::fuzz

/*
 * Keeps a file system in memory, with files, folders and links looked up by their path text, and
 * makes chosen calls fail or crash. An operation that can be made to fail goes through Injected,
 * which runs the hook, logs the call and returns the code to fail with, before the operation
 * changes any file. The calls that take a folder handle first turn handle and name into a path
 * with Resolve, and Injected must follow a Resolve that succeeds, because the two share heard_. An
 * open handle is no more than a path and a position, so later calls look the file up again by
 * name.
 */
#include "tests/fake_host_files.h"

#include <algorithm>
#include <cstring>

namespace {

// The word that begins a call's text in `calls` and in what the hook hears, as in "Read card.img".
// The path follows after one space.
const char* OpName(FakeHostFiles::Op op) {
  switch (op) {
    case FakeHostFiles::Op::OpenForReading:
      return "OpenForReading";
    case FakeHostFiles::Op::CreateTruncated:
      return "CreateTruncated";
    case FakeHostFiles::Op::CreateNew:
      return "CreateNew";
    case FakeHostFiles::Op::Read:
      return "Read";
    case FakeHostFiles::Op::Write:
      return "Write";
    case FakeHostFiles::Op::Seek:
      return "Seek";
    case FakeHostFiles::Op::QuerySize:
      return "QuerySize";
    case FakeHostFiles::Op::Close:
      return "Close";
    case FakeHostFiles::Op::Remove:
      return "Remove";
    case FakeHostFiles::Op::QueryPath:
      return "QueryPath";
    case FakeHostFiles::Op::MakeFolder:
      return "MakeFolder";
    case FakeHostFiles::Op::Rename:
      return "Rename";
    case FakeHostFiles::Op::OpenFolder:
      return "OpenFolder";
    case FakeHostFiles::Op::ListFolder:
      return "ListFolder";
    case FakeHostFiles::Op::OpenOwnFile:
      return "OpenOwnFile";
    case FakeHostFiles::Op::CutTo:
      return "CutTo";
    case FakeHostFiles::Op::SetModifiedTime:
      return "SetModifiedTime";
  }
  return "?";
}

}  // namespace

// `nth` counts the matching calls from 1, and 0 fails each of them. An empty `name` matches
// whatever path the call is for.
void FakeHostFiles::FailCall(Op op, int nth, IoCode code, std::string name) {
  faults_.push_back(Fault{op, nth, code, std::move(name)});
}

std::string FakeHostFiles::Text(const std::string& name) const {
  auto found = files.find(name);
  if (found == files.end()) return {};
  return std::string(found->second.bytes.begin(), found->second.bytes.end());
}

// Gives the code a call must fail with, or kOk to go on. Callers use it once per operation, since
// each use adds an entry to `calls` and moves the fault counters.
IoCode FakeHostFiles::Injected(Op op, const std::string& name) {
  const std::string call = std::string(OpName(op)) + " " + name;
  // Resolve has already run the hook for this call when heard_ is set. The flag is used up here,
  // so the next call is heard again.
  if (!heard_) Hear(call);
  heard_ = false;
  calls.push_back(call);
  // True just for the call in which the crash happens, so that Write can leave half its bytes
  // behind. With crashAtCall at 3, calls 1 and 2 run, call 3 crashes with this flag set, and call
  // 4 fails with it cleared.
  crashingNow_ = false;
  if (crashAtCall && calls.size() >= *crashAtCall) {
    crashingNow_ = !crashed_;
    crashed_ = true;
    return io_code::kGeneralFailure;
  }
  // Faults are tried in the order they were added, and the first that fires ends the search, so
  // those after it don't count this call.
  for (Fault& fault : faults_) {
    if (fault.op != op || (!fault.name.empty() && fault.name != name)) continue;
    // With nth at 2, the first match raises `seen` to 1 and passes, the second returns the code,
    // and the third passes again at 3.
    if (++fault.seen == fault.nth || fault.nth == 0) return fault.code;
  }
  return io_code::kOk;
}

// Replaces links in a path by their targets, the shortest linked prefix first, and starts over on
// the new path after each. With "a" linked to "b", "a/x" becomes "b/x". A target is taken as a
// whole path, not as relative to the link's folder. With `last` false the final part is left
// alone, for calls that act on the link itself.
std::string FakeHostFiles::Followed(const std::string& name, bool last) const {
  std::string path = name;
  // A bound, as the host's own: a loop of links ends.
  for (int hop = 0; hop < 8; ++hop) {
    bool followed = false;
    for (std::size_t end = path.find('/'); !followed; end = path.find('/', end + 1)) {
      const bool whole = end == std::string::npos;
      // No slash is left, so the prefix would be the whole path, which is looked up only if the
      // last part is to be followed.
      if (whole && !last) break;
      auto link = links.find(path.substr(0, end));
      if (link != links.end()) {
        path = link->second + (whole ? std::string() : path.substr(end));
        followed = true;
      }
      // Must leave here: npos + 1 wraps to 0, and the search would begin again at the first slash.
      if (whole) break;
    }
    if (!followed) break;
  }
  return path;
}

bool FakeHostFiles::IsDirectory(const std::string& name) const {
  return std::find(directories.begin(), directories.end(), name) != directories.end();
}

// Handle numbers only go up, so a closed handle isn't given out again and later use of it is found
// to be invalid. The name must already have its links followed, as it is the key for each later
// lookup.
IoCode FakeHostFiles::Place(const std::string& name, FileHandle* file) {
  *file = nextHandle_++;
  open_[*file] = Open{name, 0};
  return io_code::kOk;
}

// Faults and the log see the name as the caller gave it, while the handle holds the path behind
// the links. A Read through it is therefore logged under that real path.
IoCode FakeHostFiles::OpenForReading(const char* name, FileHandle* file) {
  if (IoCode code = Injected(Op::OpenForReading, name)) return code;
  const std::string real = Followed(name, true);
  if (IsDirectory(real)) return io_code::kAccessDenied;
  if (!files.contains(real)) return io_code::kFileNotFound;
  return Place(real, file);
}

// Refuses to empty the file that `keep` has open. Both sides are compared after links are
// followed, so another name that links to the kept file is refused too. A `keep` that isn't open
// protects nothing.
IoCode FakeHostFiles::CreateTruncated(const char* name, FileHandle keep, FileHandle* file) {
  if (IoCode code = Injected(Op::CreateTruncated, name)) return code;
  const std::string real = Followed(name, true);
  if (IsDirectory(real)) return io_code::kAccessDenied;
  auto existing = files.find(real);
  if (existing != files.end() && existing->second.readOnly) return io_code::kAccessDenied;
  auto kept = open_.find(keep);
  if (kept != open_.end() && kept->second.name == real) return io_code::kAccessDenied;
  files[real] = File{};
  return Place(real, file);
}

IoCode FakeHostFiles::CreateNew(const char* name, FileHandle* file) {
  if (IoCode code = Injected(Op::CreateNew, name)) return code;
  // The last part isn't followed, so a link counts as an existing name even if its target is
  // missing.
  const std::string real = Followed(name, false);
  if (IsDirectory(real) || files.contains(real) || links.contains(real))
    return io_code::kFileExists;
  files[real] = File{};
  return Place(real, file);
}

// Delivers the least of what is left, the buffer's size and the read limits, stopping short of an
// unreadable range. The end of the file is kOk with 0 bytes. A handle that isn't open is turned
// away before Injected, so that call is neither logged nor counted.
IoCode FakeHostFiles::Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) {
  *delivered = 0;
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  if (IoCode code = Injected(Op::Read, handle->second.name)) return code;
  const File& source = files[handle->second.name];
  std::uint64_t& position = handle->second.position;
  // A Seek may have gone past the end, where the unsigned subtraction would wrap to a huge count.
  const std::uint64_t left = position < source.Size() ? source.Size() - position : 0;
  std::size_t limit = readLimit;
  // The lengths are taken in turn and then from the start again: {1, 512} allows 1, 512, 1 and so
  // on. One counter serves all handles, so reads of different files share the sequence.
  if (!readPattern.empty())
    limit = std::min(limit, readPattern[nextPatternRead_++ % readPattern.size()]);
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({left, into.size(), limit}));
  bool cutShort = false;
  // Ranges hold their start but not their end. A read that begins inside one fails with nothing
  // delivered and the position unmoved; one that would run into it is cut at its start. With 1024
  // to 2048 unreadable, a read of 4096 at 0 gets 1024 bytes, and the next fails. As `count` only
  // shrinks, the nearest range wins whatever their order.
  for (const auto& [badStart, badEnd] : source.unreadable) {
    if (position >= badStart && position < badEnd) {
      ++unreadableReads;
      return io_code::kGeneralFailure;
    }
    if (badStart > position && badStart < position + count) {
      count = static_cast<std::size_t>(badStart - position);
      cutShort = true;
    }
  }
  // A file reads as zeroPrefix zeros, then the stored bytes, then zeros up to its size, so a large
  // file needs few bytes in memory. With a prefix of 1000, 24 stored bytes and a size of 2000, a
  // read of 1100 at 0 is put together from 1000 zeros, the 24 bytes and 76 zeros.
  const std::uint64_t storedEnd = source.zeroPrefix + source.bytes.size();
  for (std::size_t done = 0; done < count;) {
    const std::uint64_t at = position + done;
    const std::size_t wanted = count - done;
    if (at >= source.zeroPrefix && at < storedEnd) {
      const std::size_t stored =
          static_cast<std::size_t>(std::min<std::uint64_t>(wanted, storedEnd - at));
      std::memcpy(into.data() + done, source.bytes.data() + (at - source.zeroPrefix), stored);
      done += stored;
    } else {
      // Before the stored bytes the zeros end where those begin, and after them at the file's end.
      // `at` lies below that end either way, so each pass moves on and the loop finishes.
      const std::uint64_t zerosEnd = at < source.zeroPrefix ? source.zeroPrefix : source.Size();
      const std::size_t zeros =
          static_cast<std::size_t>(std::min<std::uint64_t>(wanted, zerosEnd - at));
      std::memset(into.data() + done, 0, zeros);
      done += zeros;
    }
  }
  position += count;
  bytesRead += count;
  bytesReadFrom[handle->second.name] += count;
  *delivered = count;
  // The error comes along with the bytes before the range, which are already counted and passed.
  // Without this setting the short read is kOk and the error waits for the next one.
  if (cutShort && source.failsWithTheBytesBefore) {
    ++unreadableReads;
    return io_code::kGeneralFailure;
  }
  return io_code::kOk;
}

// An injected fault stops the write before a byte is stored, but the crashing call still stores
// half: of 10 bytes, 5 go in and `stored` says 5 beside the error. A full disk is no error here:
// the call returns kOk with `stored` below what was asked, and the caller can ask
// LastShortWriteCause why.
IoCode FakeHostFiles::Write(FileHandle file, std::span<const std::uint8_t> from,
                            std::size_t* stored) {
  *stored = 0;
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  IoCode injected = Injected(Op::Write, handle->second.name);
  if (injected != io_code::kOk && !crashingNow_) return injected;
  std::size_t count = crashingNow_ ? from.size() / 2 : from.size();
  if (diskSpace) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *diskSpace));
    *diskSpace -= count;
  }
  std::vector<std::uint8_t>& bytes = files[handle->second.name].bytes;
  std::uint64_t& position = handle->second.position;
  // Grows the file only if the write ends past it. After a Seek beyond the end, the gap is filled
  // with zeros.
  if (bytes.size() < position + count) bytes.resize(position + count);
  std::copy_n(from.begin(), count, bytes.begin() + static_cast<std::ptrdiff_t>(position));
  position += count;
  *stored = count;
  return injected;
}

ShortWriteCause FakeHostFiles::LastShortWriteCause() { return shortWriteCause; }

// The position isn't held against the file's size: a Read past the end gives 0 bytes, and a Write
// there fills the gap.
IoCode FakeHostFiles::Seek(FileHandle file, std::uint64_t position) {
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  if (IoCode code = Injected(Op::Seek, handle->second.name)) return code;
  handle->second.position = position;
  return io_code::kOk;
}

IoCode FakeHostFiles::QuerySize(FileHandle file, FileSize* size) {
  *size = FileSize{};
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  if (IoCode code = Injected(Op::QuerySize, handle->second.name)) return code;
  const File& found = files[handle->second.name];
  // An unknown size is still kOk, with the empty FileSize set above. A reportedSize takes the
  // place of the real one, so what is told here can differ from what Read delivers.
  if (found.sizeKnown) *size = FileSize{true, found.reportedSize.value_or(found.Size())};
  return io_code::kOk;
}

// Isn't logged and can't be made to fail. The order decides: a device is told as one even if its
// size is unknown, and only a file that is no device and has no known size is a pipe.
IoCode FakeHostFiles::QueryKind(FileHandle file, FileKind* kind) {
  *kind = FileKind::File;
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  if (IsDirectory(handle->second.name)) {
    *kind = FileKind::Folder;
    return io_code::kOk;
  }
  const File& found = files[handle->second.name];
  if (found.characterDevice) {
    *kind = FileKind::CharacterDevice;
  } else if (found.device.blockDevice) {
    *kind = FileKind::BlockDevice;
  } else if (!found.sizeKnown) {
    *kind = FileKind::Pipe;
  }
  return io_code::kOk;
}

IoCode FakeHostFiles::Close(FileHandle file) {
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  // Copied because the erase below destroys the entry, and the log still needs the name.
  std::string name = handle->second.name;
  // The handle goes before the fault is asked for, so a Close that fails has closed it all the
  // same, and a second Close gives kInvalidHandle.
  open_.erase(handle);
  return Injected(Op::Close, name);
}

IoCode FakeHostFiles::Remove(const char* name) {
  if (IoCode code = Injected(Op::Remove, name)) return code;
  // A link in the last part isn't followed, so its target stays. Only files are looked up here;
  // RemoveIn deals with links and folders first.
  const std::string real = Followed(name, false);
  const auto file = files.find(real);
  if (file == files.end()) return io_code::kFileNotFound;
  // A file removed gives its room back, as on a disk.
  if (diskSpace) *diskSpace += file->second.bytes.size();
  files.erase(file);
  return io_code::kOk;
}

// Looks at any depth, but not at links. The slash in the prefix keeps "ab/x" from counting as an
// entry of "a".
bool FakeHostFiles::HasEntries(const std::string& folder) const {
  const std::string prefix = folder + "/";
  const auto under = [&](const std::string& name) { return name.starts_with(prefix); };
  return std::any_of(directories.begin(), directories.end(), under) ||
         std::any_of(files.begin(), files.end(),
                     [&](const auto& file) { return under(file.first); });
}

// A missing path is an answer, not an error: kOk with Missing. Links are followed to the end, so
// one without a target is Missing too.
IoCode FakeHostFiles::QueryPath(const char* name, PathKind* kind) {
  if (IoCode code = Injected(Op::QueryPath, name)) return code;
  const std::string real = Followed(name, true);
  if (files.contains(real)) {
    *kind = PathKind::File;
  } else if (IsDirectory(real)) {
    *kind = HasEntries(real) ? PathKind::FolderWithEntries : PathKind::EmptyFolder;
  } else {
    *kind = PathKind::Missing;
  }
  return io_code::kOk;
}

IoCode FakeHostFiles::AddFolder(const std::string& name) {
  if (IoCode code = Injected(Op::MakeFolder, name)) return code;
  const std::string real = Followed(name, false);
  if (IsDirectory(real) || files.contains(real) || links.contains(real))
    return io_code::kFileExists;
  directories.push_back(real);
  return io_code::kOk;
}

// Moves one file and refuses a target name that is taken, by a link too. That is checked before
// the source is looked up, so with both wrong the answer is kFileExists. A folder as the source is
// kFileNotFound.
IoCode FakeHostFiles::MoveToFreeName(const std::string& from, const std::string& to) {
  if (IoCode code = Injected(Op::Rename, from)) return code;
  const std::string source = Followed(from, false);
  const std::string target = Followed(to, false);
  if (IsDirectory(target) || files.contains(target) || links.contains(target)) {
    return io_code::kFileExists;
  }
  auto moved = files.find(source);
  if (moved == files.end()) return io_code::kFileNotFound;
  files[target] = std::move(moved->second);
  files.erase(source);
  // Handles find their file by name, so those open on the old name must be given the new one to
  // keep reaching the same bytes.
  for (auto& [handle, open] : open_) {
    if (open.name == source) open.name = target;
  }
  return io_code::kOk;
}

// Folders without a device of their own share the same default numbers, and so count as lying on
// one device.
void FakeHostFiles::QueryFolderDevice(const char* name, DeviceIdentity* identity) const {
  auto found = folderDevices.find(name);
  *identity = found != folderDevices.end() ? found->second : DeviceIdentity{false, 1, 1};
}

// Without a set diskSpace the disk has 2^50 bytes free, 1 PiB.
IoCode FakeHostFiles::QueryFreeSpace(const char*, std::uint64_t* bytes) {
  *bytes = diskSpace.value_or(std::uint64_t{1} << 50);
  return io_code::kOk;
}

// Gives the direct entries by their last part: for "a", the path "a/b" gives "b" and "a/b/c" is
// left out. Links aren't listed here; ListFolderIn adds them.
IoCode FakeHostFiles::ListFolder(const char* name, std::vector<std::string>* entries) {
  const std::string real = Followed(name, true);
  entries->clear();
  if (!IsDirectory(real)) return io_code::kPathNotFound;
  const std::string prefix = std::string(real) + "/";
  const auto take = [&](const std::string& path) {
    if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
      entries->push_back(path.substr(prefix.size()));
    }
  };
  for (const auto& [path, file] : files) take(path);
  for (const std::string& folder : directories) take(folder);
  return io_code::kOk;
}

// The hook may call back into this object. inHook_ keeps those calls from running it again without
// end, though Injected still logs them.
void FakeHostFiles::Hear(const std::string& call) {
  if (!beforeCall || inHook_) return;
  inHook_ = true;
  beforeCall(call);
  inHook_ = false;
}

// Runs the hook before the path is walked, so a folder that the hook swaps for a link is seen by
// Join and by the caller's checks. RenameIn resolves two names for one call, and heard_ lets the
// hook hear it once.
IoCode FakeHostFiles::Resolve(Op op, FileHandle in, const char* name, std::string* whole) {
  if (in != kNoFile && open_.contains(in) && !heard_) {
    Hear(std::string(OpName(op)) + " " + open_.at(in).name + "/" + name);
    heard_ = true;
  }
  const IoCode code = Join(in, name, whole);
  // The caller returns on this error without reaching Injected, so the flag must be cleared here,
  // or the next call would go by unheard.
  if (code != io_code::kOk) heard_ = false;
  return code;
}

// Builds the full path from a folder handle and a name, checking each folder between them. From a
// handle on "card", "a/b.jpg" has "card/a" checked and gives "card/a/b.jpg". The last part is left
// for the caller to check. With kNoFile the name is taken as it stands, with no checks.
IoCode FakeHostFiles::Join(FileHandle in, const char* name, std::string* whole) const {
  std::string path;
  std::string_view rest = name;
  if (in != kNoFile) {
    auto folder = open_.find(in);
    if (folder == open_.end()) return io_code::kInvalidHandle;
    path = folder->second.name;
    // Each subfolder on the way: a real folder of the caller's.
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;
         rest.remove_prefix(slash + 1)) {
      path += "/" + std::string(rest.substr(0, slash));
      if (links.contains(path) || !IsDirectory(path) || othersOwn.contains(path)) {
        return io_code::kPathNotFound;
      }
    }
    path += "/";
  }
  *whole = path + std::string(rest);
  return io_code::kOk;
}

IoCode FakeHostFiles::OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) {
  std::string whole;
  if (IoCode code = Resolve(Op::OpenFolder, in, name, &whole)) return code;
  if (IoCode code = Injected(Op::OpenFolder, whole)) return code;
  // A link is refused even if it leads to a folder. The codes tell the cases apart: kPathNotFound
  // for something there that is no folder, kFileNotFound for nothing there.
  if (links.contains(whole)) return io_code::kPathNotFound;
  if (!IsDirectory(whole)) {
    return files.contains(whole) ? io_code::kPathNotFound : io_code::kFileNotFound;
  }
  return Place(whole, folder);
}

IoCode FakeHostFiles::QueryFolderAccess(FileHandle folder, FolderAccess* access) {
  auto handle = open_.find(folder);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  access->ownedByCaller = !othersOwn.contains(handle->second.name);
  access->othersMayWrite = othersMayWrite.contains(handle->second.name);
  return io_code::kOk;
}

IoCode FakeHostFiles::MakeFolderIn(FileHandle in, const char* name) {
  std::string whole;
  if (IoCode code = Resolve(Op::MakeFolder, in, name, &whole)) return code;
  if (links.contains(whole)) {
    // Called for the log and to use up heard_, which Resolve may have set. Its result is dropped:
    // the name is taken whatever fault is planned.
    Injected(Op::MakeFolder, whole);
    return io_code::kFileExists;
  }
  return AddFolder(whole);
}

// Logged and failed as QueryPath, but unlike that call it doesn't follow a link in the last part,
// which is told as Other. A missing entry is kOk with Missing.
IoCode FakeHostFiles::QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) {
  *kind = EntryKind::Missing;
  std::string whole;
  if (IoCode code = Resolve(Op::QueryPath, in, name, &whole)) return code;
  if (IoCode code = Injected(Op::QueryPath, whole)) return code;
  if (links.contains(whole)) {
    *kind = EntryKind::Other;
  } else if (files.contains(whole)) {
    *kind = files.at(whole).device.blockDevice ? EntryKind::Other : EntryKind::File;
  } else if (IsDirectory(whole)) {
    *kind = EntryKind::Folder;
  }
  return io_code::kOk;
}

IoCode FakeHostFiles::ListFolderIn(FileHandle in, const char* name,
                                   std::vector<std::string>* entries) {
  entries->clear();
  std::string whole;
  if (IoCode code = Resolve(Op::ListFolder, in, name, &whole)) return code;
  // "." means the open folder itself: "card/." loses its last two characters, so the log and the
  // lookups see "card".
  if (std::string_view(name) == ".") whole.resize(whole.size() - 2);
  if (IoCode code = Injected(Op::ListFolder, whole)) return code;
  if (links.contains(whole) || othersOwn.contains(whole)) return io_code::kPathNotFound;
  // The qualified name keeps to this class's own version, past an override in a subclass.
  if (IoCode code = FakeHostFiles::ListFolder(whole.c_str(), entries)) return code;
  const std::string prefix = whole + "/";
  for (const auto& [path, target] : links) {
    if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
      entries->push_back(path.substr(prefix.size()));
    }
  }
  return io_code::kOk;
}

IoCode FakeHostFiles::CreateNewIn(FileHandle in, const char* name, FileHandle* file) {
  std::string whole;
  if (IoCode code = Resolve(Op::CreateNew, in, name, &whole)) return code;
  if (links.contains(whole)) {
    Injected(Op::CreateNew, whole);
    return io_code::kFileExists;
  }
  return FakeHostFiles::CreateNew(whole.c_str(), file);
}

// Removes a link itself and leaves its target. A folder is refused with kAccessDenied, whether or
// not it is empty.
IoCode FakeHostFiles::RemoveIn(FileHandle in, const char* name) {
  std::string whole;
  if (IoCode code = Resolve(Op::Remove, in, name, &whole)) return code;
  if (links.contains(whole)) {
    if (IoCode code = Injected(Op::Remove, whole)) return code;
    links.erase(whole);
    return io_code::kOk;
  }
  if (IsDirectory(whole)) {
    Injected(Op::Remove, whole);
    return io_code::kAccessDenied;
  }
  return FakeHostFiles::Remove(whole.c_str());
}

IoCode FakeHostFiles::RenameIn(FileHandle in, const char* from, const char* to, bool replace) {
  std::string source;
  std::string target;
  if (IoCode code = Resolve(Op::Rename, in, from, &source)) return code;
  if (IoCode code = Resolve(Op::Rename, in, to, &target)) return code;
  if (replace) {
    // One step, as the host's rename is: the old entry, a link too, goes
    // as the new one takes its name.
    if (IoCode code = Injected(Op::Rename, source)) return code;
    if (IsDirectory(target)) return io_code::kAccessDenied;
    // The source is looked up before anything at the target is touched, so a missing one leaves
    // the old entry in place.
    auto moved = files.find(source);
    if (moved == files.end()) return io_code::kFileNotFound;
    links.erase(target);
    // Taken out and erased before the target is written, so a file renamed to its own name
    // survives. Erasing last would delete it.
    File file = std::move(moved->second);
    files.erase(moved);
    files[target] = std::move(file);
    for (auto& [handle, open] : open_) {
      if (open.name == source) open.name = target;
    }
    return io_code::kOk;
  }
  if (links.contains(target)) {
    Injected(Op::Rename, source);
    return io_code::kFileExists;
  }
  return MoveToFreeName(source, target);
}

// Opens an existing file at position 0 and keeps its bytes. A link, an entry of another owner, a
// folder and a block device are all kAccessDenied; kFileNotFound means that none of these is
// there.
IoCode FakeHostFiles::OpenOwnFileIn(FileHandle in, const char* name, FileHandle* file) {
  std::string whole;
  if (IoCode code = Resolve(Op::OpenOwnFile, in, name, &whole)) return code;
  if (IoCode code = Injected(Op::OpenOwnFile, whole)) return code;
  if (links.contains(whole) || othersOwn.contains(whole)) return io_code::kAccessDenied;
  auto found = files.find(whole);
  if (found == files.end()) {
    return IsDirectory(whole) ? io_code::kAccessDenied : io_code::kFileNotFound;
  }
  if (found->second.device.blockDevice) return io_code::kAccessDenied;
  return Place(whole, file);
}

// Finds files only, so a link or a folder is kFileNotFound.
IoCode FakeHostFiles::SetModifiedTimeIn(FileHandle in, const char* name, std::int64_t seconds) {
  std::string whole;
  if (IoCode code = Resolve(Op::SetModifiedTime, in, name, &whole)) return code;
  if (IoCode code = Injected(Op::SetModifiedTime, whole)) return code;
  auto found = files.find(whole);
  if (found == files.end()) return io_code::kFileNotFound;
  found->second.modifiedTime = seconds;
  return io_code::kOk;
}

// Tells whether writing into the folder would land on the device open as `source`. It isn't
// logged, and it uses Join rather than Resolve, as no Injected follows to clear heard_.
IoCode FakeHostFiles::QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                                       bool* reaches) {
  *reaches = false;
  std::string folder;
  if (in != kNoFile && std::string_view(name) == ".") {
    auto held = open_.find(in);
    if (held == open_.end()) return io_code::kInvalidHandle;
    folder = held->second.name;
  } else if (IoCode code = Join(in, name, &folder)) {
    return code;
  }
  auto opened = open_.find(source);
  if (opened == open_.end()) return io_code::kInvalidHandle;
  // For example, a source with device number 16 is reached from a folder on device 17 whose disk
  // is 16. A source that is itself partition 17 isn't reached from partition 18 of the same disk,
  // as neither 18 nor 16 equals 17.
  DeviceIdentity folderDevice;
  QueryFolderDevice(folder.c_str(), &folderDevice);
  // By the device numbers: the folder on the source disk or on one of its
  // partitions.
  const DeviceIdentity& sourceDevice = files[opened->second.name].device;
  *reaches = writesReach.contains({folder, opened->second.name}) ||
             (sourceDevice.blockDevice && (folderDevice.device == sourceDevice.device ||
                                           folderDevice.disk == sourceDevice.device));
  return io_code::kOk;
}

// Cuts the stored bytes, or adds zeros if `length` is greater, and moves the position to the new
// end, so that the next Write goes on from there.
IoCode FakeHostFiles::CutTo(FileHandle file, std::uint64_t length) {
  auto handle = open_.find(file);
  if (handle == open_.end()) return io_code::kInvalidHandle;
  if (IoCode code = Injected(Op::CutTo, handle->second.name)) return code;
  files[handle->second.name].bytes.resize(static_cast<std::size_t>(length));
  handle->second.position = length;
  return io_code::kOk;
}

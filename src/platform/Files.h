#pragma once
// Files: program directory, whole-file reads, atomic rewrites and whole appends.
// On a false return errno tells the failing step's cause.
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// Directory of the executable, or TOLVANE_HOME when set; no trailing "/".
std::string ProgramDirectory();
// Overrides the program directory (tests); empty restores the default.
void SetProgramDirectory(const std::string& dir);

bool FileExists(const std::string& path);
bool IsRegularFile(const std::string& path);
std::string AbsolutePath(const std::string& path);
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);

// Files named by settings or picked by users may be anything: a FIFO would hold open() and a
// read for good, a device or a huge file would fill memory. Only regular files are taken.
constexpr size_t kDefaultReadCap = 64u << 20;

// Opens path for reading without blocking (a FIFO or device is refused, not waited on) and
// only when it is a regular file; the descriptor (close-on-exec) and its size, or -1 with
// *error set.
int OpenRegularFile(const std::string& path, long long& size, std::string* error = nullptr);

// Reads the whole regular file, at most cap bytes; false (with *error set) when it cannot be
// opened, is not a regular file, is larger than cap or cannot be read whole.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr,
                   size_t cap = kDefaultReadCap);

// Mode of a file that a rewrite creates; an existing file keeps its own mode and owner.
constexpr unsigned kNewFileMode = 0600;

// Rename: pages and snapshots rebuilt every pass (a lost one is rebuilt within a pass).
// Fsync: the configuration; the file and then its directory reach the disk.
enum class Durability { Rename, Fsync };

// The final target of path: symbolic links are followed, also to a target not there yet.
std::string FollowLinks(const std::string& path);

// A rewrite in steps: the data goes to a private (0600) dot-file beside the target and is
// renamed over it on Commit, so readers and crashes never see half a file and a failure at
// any step leaves the old file whole. The target of a symbolic link is replaced, not the link.
// Dropped without Commit, the temporary file is removed.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& path, unsigned newMode = kNewFileMode, std::string* error = nullptr);
    bool Write(const std::string& data, std::string* error = nullptr);
    // Owner and mode, fsync as asked, close, rename, then the directory's fsync.
    bool Commit(Durability durability = Durability::Rename, std::string* error = nullptr);
    void Discard();
    const std::string& TempPath() const { return m_temp; }
    const std::string& Target() const { return m_target; }

private:
    bool Fail(const std::string& step, std::string* error);
    std::string m_path;    // as the caller named it, for messages
    std::string m_target;  // after the links
    std::string m_temp;
    int m_fd = -1;
    bool m_existed = false;
    unsigned m_mode = kNewFileMode;
    unsigned m_uid = 0, m_gid = 0;
};

// Writes data whole through an AtomicFile; newMode is the mode of a file that is not there yet.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned newMode = kNewFileMode,
                     std::string* error = nullptr, Durability durability = Durability::Rename);

// Whether name is one of our temporary files (".<name>.tlvtmp.XXXXXX").
bool IsTempFileName(const std::string& name);
// Removes the temporary files that rewrites interrupted by a crash or a kill left in dirs
// (regular files of ours, owned by this user); the number removed. Run at start-up, before
// anything writes.
int RemoveStaleTempFiles(const std::vector<std::string>& dirs);

// Appends data to a growing file (created with mode when new), whole or not at all: a write
// that fails part-way is cut back off, so a later retry never repeats what got in. A file
// that was empty gets prefixWhenEmpty first (a log's header).
bool AppendToFile(const std::string& path, const std::string& data, std::string* error = nullptr,
                  unsigned mode = 0644, const std::string& prefixWhenEmpty = std::string());

// Writes all of data to fd, retrying short writes and interruptions; false with errno set.
bool WriteAllFd(int fd, const std::string& data);

// Copies the file through an atomic rewrite of to (a new copy is private to its owner).
bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr,
              Durability durability = Durability::Rename);

} // namespace plat

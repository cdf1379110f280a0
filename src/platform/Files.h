#pragma once
// Files: program directory, whole-file reads and atomic rewrites.
#include <string>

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

// Reads the whole file; false (with *error set) when it cannot be opened or read whole.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Writes data to a temporary file beside path and renames it over path, so readers and
// crashes never see half a file; on failure the old file is untouched.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0644,
                     std::string* error = nullptr);

// Appends to a growing file (created with mode when new).
bool AppendToFile(const std::string& path, const std::string& data, std::string* error = nullptr,
                  unsigned mode = 0644);

// Writes all of data to fd, retrying short writes and interruptions.
bool WriteAllFd(int fd, const std::string& data);

bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr);

} // namespace plat

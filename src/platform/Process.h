#pragma once
// Programs started without a shell: the command line is split into the program and its
// arguments, the program is looked up on PATH, and the child gets only descriptor 0 of ours:
// its output goes to /dev/null.
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Split by the rules of QProcess::splitCommand: blanks separate, double quotes group,
// three double quotes in a row stand for one literal quote.
std::vector<std::string> SplitCommand(const std::string& command);

// Starts args[0] with args; false (with *error) when it cannot be started, including a
// program that does not exist.
bool SpawnProgram(const std::vector<std::string>& args, int& pid, std::string* error = nullptr);

// Reaps the child when it has ended (its wait status in *status); false while it runs.
bool ChildEnded(int pid, int* status = nullptr);

// Waits for the child while dispatching the UI thread's events; false when the program
// started closing or giveUp turned true first (the child is left to run).
bool WaitChildPumping(int pid, int* status = nullptr, const std::function<bool()>& giveUp = nullptr);

} // namespace plat

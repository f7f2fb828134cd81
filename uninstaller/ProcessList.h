// Which programs are running, from the system's process list.
#pragma once

#include <string>
#include <vector>

struct ProcessEntry
{
    int pid = 0;
    std::string name;
};

// Every process whose image name can be told, in /proc's order. A process's
// name is the file name of its executable, or, where that cannot be read
// (another user's process), of the first word of its command line. Kernel
// threads and processes that ended meanwhile are left out.
std::vector<ProcessEntry> ListProcesses();

// Empties names, then appends the image name (the file name of its
// executable) of every process ListProcesses() gives.
void ListProcessNames(std::vector<std::string> &names);

// Whether a running process's image name begins with the file-name part of
// path, ignoring ASCII case. An empty file name matches nothing.
bool IsProcessRunning(const std::string &path);

// Whether image begins with wanted, ignoring ASCII case (the test that
// IsProcessRunning makes).
bool ImageNameMatches(const std::string &image, const std::string &wanted);

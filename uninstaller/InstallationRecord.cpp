// Reading the installation's record, and the uninstaller's mark.
#include "uninstaller/InstallationRecord.h"

#include "uninstaller/Installation.h"
#include "uninstaller/UninstallLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The mark: the sticky bit, which the system ignores on a file and no
// install step sets.
const mode_t finishingMark = S_ISVTX;

// The kind of a file that is not a regular one, for a message.
std::string kindOf(const HeldFolder &folder, const std::string &name)
{
    struct stat st;
    if (folder.entryStatus(name, &st) != 0)
        return "not a regular file";
    if (S_ISFIFO(st.st_mode))
        return "a named pipe, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a file";
    if (S_ISSOCK(st.st_mode))
        return "a socket, not a file";
    return "not a regular file";
}

// Why the company folder at path cannot be opened.
std::string folderProblem(int error, const std::string &path)
{
    if (error == ELOOP)
        return path + " is a link";
    if (error == ENOTDIR)
        return path + " is not a folder";
    return std::strerror(error);
}

// A record without a log: missing, or finishing when the uninstaller is
// marked.
void recordWithoutLog(const installation::Paths &paths, InstallationRecord *record)
{
    record->state = InstallationRecord::State::Missing;
    record->problem = "it is missing";
    int error = 0;
    HeldFolder bin = paths.binPlace.open(&error);
    if (error != 0 || !UninstallerIsMarked(bin))
        return;
    record->state = InstallationRecord::State::Usable;
    record->problem.clear();
    record->finishing = true;
    record->binFolder = std::move(bin);
}

// The uninstaller's file opened for a change of its mode, never through a
// link: a descriptor, or -1 with errno set.
int openUninstaller(const HeldFolder &bin)
{
    return ::openat(bin.descriptor(), installation::UninstallerName,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

} // namespace

InstallationRecord ReadInstallationRecord(const SystemRoots &roots)
{
    InstallationRecord record;
    const installation::Paths paths(roots);
    if (!paths.known()) {
        record.problem = "the uninstaller cannot tell which folder it was installed in";
        return record;
    }
    {
        int error = 0;
        const HeldFolder bin = paths.binPlace.open(&error);
        record.uninstallerFound = error == 0 && FileIdentityAt(bin, installation::UninstallerName,
                                                               &record.uninstallerIdentity) == 0;
    }
    int error = 0;
    std::string failedPath;
    record.companyPlace = paths.companyPlace;
    record.companyFolder = paths.companyPlace.open(&error, &failedPath);
    if (error == ENOENT) {
        recordWithoutLog(paths, &record);
        return record;
    }
    record.state = InstallationRecord::State::Unusable;
    if (error != 0) {
        record.problem = folderProblem(error, failedPath);
        return record;
    }
    std::string text;
    error = ReadSmallFileAt(record.companyFolder, installation::UninstallLogName, UninstallLogMaxSize, &text,
                            &record.logIdentity);
    switch (error) {
    case 0:
        break;
    case ENOENT:
        recordWithoutLog(paths, &record);
        return record;
    case ELOOP:
        record.problem = "it is a link";
        return record;
    case EISDIR:
        record.problem = "it is a folder";
        return record;
    case EINVAL:
        record.problem = "it is " + kindOf(record.companyFolder, installation::UninstallLogName);
        return record;
    case EFBIG:
        record.problem = "it is larger than any record";
        return record;
    case EAGAIN:
        record.problem = "it changed while it was read";
        return record;
    default:
        record.problem = std::strerror(error);
        return record;
    }
    UninstallLogContent content = ParseUninstallLog(text);
    if (!content.problem.empty()) {
        record.problem = content.problem;
        return record;
    }
    record.lines = std::move(content.lines);
    record.state = InstallationRecord::State::Usable;
    return record;
}

bool LogStillAsRead(const InstallationRecord &record, int *error)
{
    *error = 0;
    if (record.state != InstallationRecord::State::Usable)
        return true;
    FileIdentity now;
    if (record.finishing) {
        // No log may have come meanwhile: a new installation's.
        int opened = 0;
        const HeldFolder company = record.companyPlace.open(&opened);
        const int looked = opened != 0 ? opened : FileIdentityAt(company, installation::UninstallLogName, &now);
        if (looked == ENOENT)
            return true;
        *error = looked;
        return false;
    }
    const int looked = FileIdentityAt(record.companyFolder, installation::UninstallLogName, &now);
    if (looked == ENOENT || (looked == 0 && now == record.logIdentity))
        return true;
    *error = looked;
    return false;
}

bool UninstallerIsMarked(const HeldFolder &bin)
{
    struct stat st;
    return bin.valid() && bin.entryStatus(installation::UninstallerName, &st) == 0 && S_ISREG(st.st_mode)
           && (st.st_mode & finishingMark) != 0;
}

int MarkUninstaller(const HeldFolder &bin, const FileIdentity &own, unsigned *unmarkedMode)
{
    struct stat st;
    int error = bin.entryStatus(installation::UninstallerName, &st);
    if (error != 0)
        return error;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (::faccessat(bin.descriptor(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    const int fd = openUninstaller(bin);
    if (fd < 0)
        return errno;
    // The file opened is the one marked: it is told from another by what
    // was opened, not by the name, which may lead to a new file by now.
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (FileIdentity::of(st) != own)
        error = ESTALE;
    else if (::fchmod(fd, (st.st_mode & 07777) | finishingMark) != 0)
        error = errno;
    ::close(fd);
    if (error == 0)
        *unmarkedMode = st.st_mode & 07777 & ~finishingMark;
    return error;
}

void UnmarkUninstaller(const HeldFolder &bin, const FileIdentity &own, unsigned unmarkedMode)
{
    const int fd = openUninstaller(bin);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && FileIdentity::of(st) == own)
        ::fchmod(fd, mode_t(unmarkedMode));
    ::close(fd);
}

// A step on the user settings that only one program of the user may take
// at a time, however many the user starts: a lock file beside the user
// settings file, which every program of the user reads and writes.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

class UserSettingsLock
{
public:
    // The import of the previous version's settings.
    static const QString SettingsImport;

    // Takes the lock of that name, waiting up to waitMs milliseconds for
    // another holder to let it go (0: not at all). A holder that ended
    // without letting go (a program that crashed) does not hold it.
    UserSettingsLock(const QString &name, int waitMs);
    // Lets it go.
    ~UserSettingsLock();
    UserSettingsLock(const UserSettingsLock &) = delete;
    UserSettingsLock &operator=(const UserSettingsLock &) = delete;

    bool isTaken() const { return m_taken; }
    // Another program of the user, or another lock of this program, holds
    // it: the step is to be taken later. False when no lock file can be
    // made at all (a settings folder nobody may write): the step then goes
    // ahead unlocked, as it did before there was a lock.
    bool isHeldElsewhere() const { return m_heldElsewhere; }

    // The lock file of that name.
    static QString path(const QString &name);

private:
    std::unique_ptr<QLockFile> m_file;
    bool m_taken = false;
    bool m_heldElsewhere = false;
};

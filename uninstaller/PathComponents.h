// A file-system path held as its list of folder and file names, so that
// paths can be built and taken apart without counting separators.
#pragma once

#include <string>
#include <vector>

// "/" is the only separator: a backslash is an ordinary character of a
// file name here, and splitting at it would name another file. Runs of
// separators count as one; separators at the ends make no components. A
// path whose text began with "/" is absolute and is written back with its
// leading "/". Pure text handling: no file is touched.
class PathComponents
{
public:
    PathComponents() = default;
    explicit PathComponents(const std::string &text);

    // Adds the components of text after the existing ones; an empty text
    // changes nothing. A leading "/" of text only counts for an empty path.
    void append(const std::string &text);

    std::size_t componentCount() const { return m_components.size(); }
    // Throws std::out_of_range for an index not below componentCount().
    const std::string &component(std::size_t index) const;
    // The last component, or an empty text when there is none.
    std::string lastComponent() const;
    // Drops the last component; an empty path stays as it is.
    void removeLast();

    bool isAbsolute() const { return m_absolute; }
    // POSIX has no network form of a path: two leading slashes are one.
    bool isNetworkPath() const { return false; }

    // The components joined by single slashes, with a leading slash for an
    // absolute path ("/" for an absolute path without components).
    std::string toString() const;

private:
    void parse(const std::string &text);

    std::vector<std::string> m_components;
    bool m_absolute = false;
};

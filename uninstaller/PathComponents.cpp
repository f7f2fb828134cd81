// Taking paths apart at their separators and joining them again.
#include "uninstaller/PathComponents.h"

#include <stdexcept>

// Splits text at "/" into a list of names and writes that list back with single slashes. The
// constructor and append both go through parse, which adds to the end of the list, and toString
// rebuilds the text from the list and the absolute flag. So "/usr//lib/" comes back as "/usr/lib".
PathComponents::PathComponents(const std::string &text)
{
    parse(text);
}

void PathComponents::append(const std::string &text)
{
    if (!text.empty())
        parse(text);
}

const std::string &PathComponents::component(std::size_t index) const
{
    if (index >= m_components.size())
        throw std::out_of_range("PathComponents::component: index out of range");
    return m_components[index];
}

std::string PathComponents::lastComponent() const
{
    return m_components.empty() ? std::string() : m_components.back();
}

void PathComponents::removeLast()
{
    if (!m_components.empty())
        m_components.pop_back();
}

std::string PathComponents::toString() const
{
    std::string text;
    for (const std::string &component : m_components) {
        if (!text.empty() || m_absolute)
            text += '/';
        text += component;
    }
    if (text.empty() && m_absolute)
        text = "/";
    return text;
}

void PathComponents::parse(const std::string &text)
{
    std::string::size_type start = text.find_first_not_of('/');
    // A start other than 0 means a leading "/", or text made of separators alone (npos). Empty
    // text gives npos too, hence its own test.
    if (start != 0 && !text.empty() && m_components.empty())
        m_absolute = true;
    while (start != std::string::npos) {
        const std::string::size_type end = text.find('/', start);
        m_components.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of('/', end);
    }
}

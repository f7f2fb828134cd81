// Messages and answers on the terminal.
#include "uninstaller/Prompt.h"

#include "uninstaller/TextEncoding.h"

#include <istream>
#include <ostream>

namespace {

// Puts questions and notices on a pair of streams. show writes the text and, where a choice is
// needed, reads one line, trims and lowers it and turns it into an answer. Just a clear yes or
// retry goes ahead: end of input, an empty line or other text counts as No or Cancel.
std::string trimmed(const std::string &text)
{
    const std::string::size_type first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

TerminalPrompt::TerminalPrompt(std::istream &in, std::ostream &out, bool inputIsTerminal)
    : m_in(in), m_out(out), m_inputIsTerminal(inputIsTerminal)
{
}

Prompt::Answer TerminalPrompt::show(const std::string &, const std::string &text, Buttons buttons, Icon)
{
    m_out << text;
    if (buttons == Buttons::Ok) {
        m_out << std::endl;
        return Answer::Ok;
    }
    m_out << (buttons == Buttons::YesNo ? " [y/N] " : " [r = retry / C = cancel] ") << std::flush;
    std::string line;
    const bool answered = bool(std::getline(m_in, line));
    // A terminal echoes what the user types, line break included. Piped input or an end of input
    // leaves the cursor behind the question, so the line and its break are written here.
    if (!answered || !m_inputIsTerminal)
        m_out << line << std::endl;
    const std::string answer = ToLowerAscii(trimmed(line));
    if (buttons == Buttons::YesNo)
        return answered && (answer == "y" || answer == "yes") ? Answer::Yes : Answer::No;
    return answered && (answer == "r" || answer == "retry") ? Answer::Retry : Answer::Cancel;
}

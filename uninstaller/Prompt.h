// How the uninstaller talks to the user: one message at a time, with the
// answer the user gave. A message box on a desktop, the terminal elsewhere,
// a script in tests.
#pragma once

#include <iosfwd>
#include <string>

class Prompt
{
public:
    enum class Buttons { Ok, YesNo, RetryCancel };
    enum class Icon { Error, Question, Information, Warning };
    enum class Answer { Ok, Yes, No, Retry, Cancel };

    virtual ~Prompt() = default;
    // Shows text under caption and waits for the answer. A message that is
    // closed without an answer gives No or Cancel.
    virtual Answer show(const std::string &caption, const std::string &text, Buttons buttons, Icon icon) = 0;
};

// The terminal form: the text goes to out, the answer comes from in as one
// line: "y" or "yes" is Yes, "r" or "retry" Retry (in any letter case);
// anything else, or the end of the input, is No or Cancel. A message with
// only an OK button reads nothing. Answers that do not come from a terminal
// (which echoes them) are written after the question, so that the output
// reads as a dialogue.
class TerminalPrompt : public Prompt
{
public:
    TerminalPrompt(std::istream &in, std::ostream &out, bool inputIsTerminal = true);
    Answer show(const std::string &caption, const std::string &text, Buttons buttons, Icon icon) override;

private:
    std::istream &m_in;
    std::ostream &m_out;
    bool m_inputIsTerminal;
};

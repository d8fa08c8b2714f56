/*
 * Turns a script's text into the steps to be played, without running them or checking that the
 * controls they name exist. Each line goes through the same stages: a UTF-8 check, splitting into
 * words, then LineParser, which makes one step of them. The helpers report trouble through a
 * LineError that knows only its column; parseScript adds the line number and stops at the first
 * error, so a caller gets either the whole list of steps or none.
 */
#include "host/script.h"

#include <charconv>
#include <climits>

namespace host {

namespace {

using ns::toolkit::UserStep;

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing past U+10FFFF), or
// npos. A typed text that is not UTF-8 would reach the templates and make
// every later save of the defaults fail.
std::size_t invalidUtf8At(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = byte(i);
        std::size_t length = 0;
        // Narrowing the second byte is what shuts out overlong forms, surrogates and values past
        // U+10FFFF. The bytes ED A0 80 would spell U+D800: after ED the limit is 9F, A0 exceeds
        // it, and the offset of ED is returned.
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes (80 to BF), C0 and C1, which could only begin overlong
            // forms, and F5 upwards end here.
            return i;
        }
        // The length test must come first, as it keeps the reads after it inside the text when a
        // sequence is cut short.
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += length;
    }
    return std::string_view::npos;
}

// The text has its quotes removed and its escapes resolved, so `quoted` is the only trace of how
// it was written. The parser needs it to tell the title "2" from the index 2, and a keyword from
// the same letters in quotes. Columns count bytes, not characters.
struct Word {
    std::string text;
    bool quoted = false;
    std::size_t column = 0;  // 1-based
};

// An empty message means that nothing went wrong. parseScript relies on this, so a path that gives
// up on a line must set a message, or the line would be skipped silently.
struct LineError {
    std::size_t column = 0;
    std::string message;
};

// Splits one line into words; stops at a '#' outside quotes.
std::optional<std::vector<Word>> splitWords(std::string_view line, LineError& error) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Counting '\r' as a blank lets scripts with CRLF line ends parse like the others.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') break;
        Word word;
        word.column = i + 1;
        if (c == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            // Blanks and '#' are ordinary text in here; only a quote or a backslash is special.
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash as the last byte of the line leaves `closed` false, so it is
                    // reported below as an unterminated word.
                    if (i >= line.size()) break;
                    char e = line[i++];
                    switch (e) {
                    case 'n': word.text += '\n'; break;
                    case 't': word.text += '\t'; break;
                    case '"': word.text += '"'; break;
                    case '\\': word.text += '\\'; break;
                    default:
                        // By now `i` is two past the backslash's offset, so i - 1 is the
                        // backslash's own 1-based column.
                        error = {i - 1, std::string("unknown escape '\\") + e + "' in a quoted word"};
                        return std::nullopt;
                    }
                    continue;
                }
                word.text += d;
            }
            if (!closed) {
                error = {word.column, "unterminated quoted word"};
                return std::nullopt;
            }
            // Text glued to a closing quote, as in "a"b, is refused rather than read as two words.
            // A comment may follow directly.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
                error = {i + 1, "expected a blank after the closing quote"};
                return std::nullopt;
            }
        } else {
            // A '#' ends a bare word too: a#b is the word a and then a comment.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
                if (line[i] == '"') {
                    error = {i + 1, "a quote inside a bare word; quote the whole word"};
                    return std::nullopt;
                }
                word.text += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Takes the word only if all of it is a decimal number that fits an int, with an optional minus.
// "3rd", "+3" and 99999999999 all give none, and so does a number in quotes.
std::optional<int> parseInteger(const Word& word) {
    if (word.quoted || word.text.empty()) return std::nullopt;
    int value = 0;
    const char* begin = word.text.data();
    const char* end = begin + word.text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Makes a step from the words of one line. There must be at least one word, since parse reads the
// first without checking; parseScript calls it only for such lines.
class LineParser {
public:
    LineParser(std::vector<Word> words, std::size_t lineLength) : m_words(std::move(words)), m_lineLength(lineLength) {}

    std::optional<ScriptStep> parse(LineError& error) {
        const Word& verb = m_words[0];
        ScriptStep step;
        if (verb.text == "print" && !verb.quoted) {
            if (!expectCount(1, 1, "print takes no argument", error)) return std::nullopt;
            step.kind = ScriptStep::Kind::Print;
            return step;
        }
        // Keywords count only when bare, so a quoted "click" is an unknown step.
        if (verb.quoted || (verb.text != "choose" && verb.text != "type" && verb.text != "enter" &&
                            verb.text != "click" && verb.text != "answer" && verb.text != "cancel")) {
            error = {verb.column, "unknown step '" + verb.text +
                                      "'; expected choose, type, enter, click, answer, cancel or print"};
            return std::nullopt;
        }
        if (verb.text == "answer") return parseAnswer(error);
        if (verb.text == "cancel") {
            if (m_words.size() < 2 || m_words[1].quoted || m_words[1].text != "progress") {
                error = {m_words.size() < 2 ? m_lineLength + 1 : m_words[1].column,
                         "cancel takes the word progress (it cancels the progress notice)"};
                return std::nullopt;
            }
            if (!expectCount(2, 2, "cancel progress takes nothing more", error)) return std::nullopt;
            step.step = UserStep::cancelProgress();
            return step;
        }

        // Has to come before the control name is read below, as the word counts are checked only
        // in the branches after it.
        if (m_words.size() < 2) {
            error = {m_lineLength + 1, verb.text + " needs a control name"};
            return std::nullopt;
        }
        const std::string& control = m_words[1].text;
        if (verb.text == "choose") {
            if (!expectCount(3, 3, "choose takes a pop-up name and an item (an index or a title)", error))
                return std::nullopt;
            // Bare 2 picks the item at index 2, while "2" in quotes picks the item titled 2. A
            // bare number too large for an int is taken as a title as well.
            if (auto index = parseInteger(m_words[2])) {
                if (*index < 0) {
                    error = {m_words[2].column, "an item index counts from 0; saw " + m_words[2].text};
                    return std::nullopt;
                }
                step.step = UserStep::chooseItem(control, *index);
            } else {
                step.step = UserStep::chooseItemTitled(control, m_words[2].text);
            }
        } else if (verb.text == "type") {
            if (!expectCount(3, 3, "type takes a field name and the text to type", error)) return std::nullopt;
            step.step = UserStep::type(control, m_words[2].text);
        } else if (verb.text == "enter") {
            if (!expectCount(2, 2, "enter takes a field name", error)) return std::nullopt;
            step.step = UserStep::enter(control);
        } else {
            if (!expectCount(2, 2, "click takes a button name", error)) return std::nullopt;
            step.step = UserStep::click(control);
        }
        return step;
    }

private:
    std::optional<ScriptStep> parseAnswer(LineError& error) {
        ScriptStep step;
        // Guards the reads of the second and third words just below.
        if (m_words.size() < 3) {
            error = {m_lineLength + 1, "answer takes alert, open or save, then the answer"};
            return std::nullopt;
        }
        const Word& what = m_words[1];
        const Word& answer = m_words[2];
        if (what.text == "alert" && !what.quoted) {
            if (!expectCount(3, 3, "answer alert takes one answer", error)) return std::nullopt;
            // The named answers stand for 1, 0 and -1. Any other integer is passed on as it is.
            std::optional<int> result = parseInteger(answer);
            if (!answer.quoted && answer.text == "default") result = 1;
            if (!answer.quoted && answer.text == "alternate") result = 0;
            if (!answer.quoted && answer.text == "other") result = -1;
            if (!result) {
                error = {answer.column, "expected default, alternate, other or a number; saw '" + answer.text + "'"};
                return std::nullopt;
            }
            step.step = UserStep::answerAlert(*result);
            return step;
        }
        bool open = what.text == "open" && !what.quoted;
        bool save = what.text == "save" && !what.quoted;
        if (!open && !save) {
            error = {what.column, "expected alert, open or save after answer; saw '" + what.text + "'"};
            return std::nullopt;
        }
        std::optional<int> result = parseInteger(answer);
        if (!answer.quoted && answer.text == "ok") result = 1;
        if (!answer.quoted && answer.text == "cancel") result = 0;
        if (!result) {
            error = {answer.column, "expected ok, cancel or a number; saw '" + answer.text + "'"};
            return std::nullopt;
        }
        std::vector<std::string> paths;
        for (std::size_t i = 3; i < m_words.size(); ++i) paths.push_back(m_words[i].text);
        // The test is on the number, so a bare 1 needs a path just as ok does. Other results may
        // come without one.
        if (*result == 1 && paths.empty()) {
            error = {m_lineLength + 1, "answering a panel with ok needs a path"};
            return std::nullopt;
        }
        // A save panel gets at most one path, and an empty string when none is given; an open
        // panel takes as many as the line holds.
        if (save) {
            if (!expectCount(3, 4, "answer save takes an answer and at most one path", error)) return std::nullopt;
            step.step = UserStep::answerSavePanel(*result, paths.empty() ? std::string() : paths.front());
        } else {
            step.step = UserStep::answerOpenPanel(*result, std::move(paths));
        }
        return step;
    }

    // Points the error at the first surplus word, or just past the end of the line when words are
    // lacking. For `click a b` the most is 2, so the column is that of b, 9.
    bool expectCount(std::size_t least, std::size_t most, const char* usage, LineError& error) const {
        if (m_words.size() >= least && m_words.size() <= most) return true;
        std::size_t column = m_words.size() > most ? m_words[most].column : m_lineLength + 1;
        error = {column, usage};
        return false;
    }

    std::vector<Word> m_words;
    // In bytes and including any trailing comment; used to place errors about something absent.
    std::size_t m_lineLength;
};

}  // namespace

ns::Result<std::vector<ScriptStep>> parseScript(std::string_view text) {
    auto located = [&](std::size_t line, std::size_t column, std::string message) {
        ns::Error error = ns::failure(std::move(message));
        error.line = line;
        error.column = column;
        return error;
    };
    std::vector<ScriptStep> steps;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // The way out is the break at the bottom, once a line reaches the end of the text. Empty text,
    // or the empty rest after a final newline, makes one more pass that yields no step.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNumber;
        // Covers the whole line, comments included, and runs first so that the later stages see
        // only well-formed text. Checking line by line misses nothing, because a newline byte
        // cannot be part of a longer sequence.
        if (std::size_t bad = invalidUtf8At(line); bad != std::string_view::npos) {
            return located(lineNumber, bad + 1, "the script is not valid UTF-8 here");
        }
        LineError error;
        auto words = splitWords(line, error);
        std::optional<ScriptStep> step;
        // Must be read before the words are moved into the parser on the next line.
        const std::size_t column = words && !words->empty() ? words->front().column : 1;
        if (words && !words->empty()) step = LineParser(std::move(*words), line.size()).parse(error);
        // Blank and comment-only lines leave both the message and the step empty, and so pass
        // through without effect.
        if (!error.message.empty()) {
            return located(lineNumber, error.column, std::move(error.message));
        }
        if (step) {
            step->line = lineNumber;
            step->column = column;
            std::string_view shown = line;
            while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ')) shown.remove_suffix(1);
            while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\t')) shown.remove_prefix(1);
            // What a `type` step types stays out of messages, which go to
            // standard error and from there into logs: it may be a password.
            const bool typing = step->kind == ScriptStep::Kind::User && step->step.kind == UserStep::Kind::Type;
            step->text = typing ? step->step.description() : std::string(shown);
            steps.push_back(std::move(*step));
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return steps;
}

}  // namespace host

// What reaches a terminal and what is read from one: text made safe to show, the phrase and
// yes-or-no prompts, and whether a stream is a terminal at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::tool {

struct PhraseLine;

// Text from a vault (or a file name) as a terminal may show it: every C0 control, DEL and every C1
// control (U+0080..U+009F) written as a visible escape (\x1b, \u009b), and so is every byte that
// is not part of a UTF-8 character (\x9b), so that no input can move the cursor, retitle the
// window or paint a line of its own, and what is shown is always UTF-8. `keepLines` lets newline
// and tab through, for a message whose lines are its own.
std::string terminalSafe(std::string_view text, bool keepLines = false);

// JSON already escapes C0 controls; C1 controls and DEL, which it writes as themselves and which
// only ever stand inside strings, are escaped too, and bytes that are not UTF-8 (a file name's, in
// an error) become \ufffd, so the output is always valid UTF-8 and valid JSON.
std::string terminalSafeJson(std::string_view json);

// One line of the tool's own on standard error: "orvel-vault: " and `line`, terminal-safe.
void tell(std::string_view line);

// The opened message to a terminal: its lines and tabs as they are, every other control escaped.
// Written a piece at a time through one fixed buffer, wiped after, so no copy of it is left.
void writeShown(std::string_view message);

// Whether `fd` is a terminal (on Windows, a console).
bool isTerminal(int fd);

// How a line typed at the terminal with echo off ended: with its line end, or with the input's
// end; and whether it outgrew the line it was read into.
struct TypedLine {
  bool ended = false;
  bool tooLong = false;
};
// Shows `prompt` at the terminal and reads one line into `line` with echo off, the terminal's mode
// restored after. Throws Failure when there is no terminal.
TypedLine readMutedLine(std::string_view prompt, PhraseLine& line);

// The terminal as it was before a prompt muted it; nothing when none did.
void restoreTty();

// A yes-or-no question at the terminal, answered on one line with echo: yes only for y or yes.
bool askAtTerminal(std::string_view question);

constexpr std::string_view NO_TERMINAL =
    "no terminal to read the phrase from; use --passphrase-file FILE";

}  // namespace orvel::tool

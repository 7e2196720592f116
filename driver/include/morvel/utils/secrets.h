// The secrets of the process: texts that no output of the program may hold.
//
// A script marks a value as secret (the core module's `secret` function and `env.secret` verb);
// a module that builds a secret into something of its own (a file's content rendered from a
// template, a command's environment) registers that text too, with AddSecret. Every sink that
// writes for people or programs masks what it writes once, just before writing: the logger,
// the stops, the error sink, the standard error writer, the plan (text and JSON), the run
// record and `show`. Masking puts "(secret)" in place of every stretch of the text that is
// covered by a secret (overlapping or adjacent secrets make one stretch), so a text that
// contains a secret (a path joined from it, a line of a file) shows everything else as it is.
//
// Secrets are texts: a secret is found only where its exact bytes appear, so a secret of one
// or two characters masks those characters wherever they appear. The empty text is never a
// secret. Secrets are added for the life of the process and never removed.
//
// All calls are safe from any thread. Without secrets, masking costs one atomic load.
#pragma once

#include <string>
#include <string_view>

namespace utils {

// What a sink writes in place of a secret.
inline constexpr std::string_view SECRET_SHOWN = "(secret)";

// Makes text a secret of the process (the empty text is ignored).
void AddSecret(std::string_view text);

// Whether any secret has been added.
bool AnySecrets();

// text with every stretch covered by a secret replaced by SECRET_SHOWN; text itself when it
// holds none.
std::string MaskSecrets(std::string_view text);

// Whether text holds a secret anywhere.
bool ContainsSecret(std::string_view text);

// Whether text holds a secret, or is a leading part of a secret path ("/srv" or "/srv/" of the
// secret "/srv/site"), which would tell part of it. Sinks that show a path as a whole (a
// plan's fields and items) show such a text as SECRET_SHOWN.
bool TellsOfSecret(std::string_view text);

// A unified diff (as `diff -u` writes it) with its secrets masked line by line: a line that
// holds a secret is shown as its first character (' ', '-' or '+') and SECRET_SHOWN. Within a
// change (a run of '-' and '+' lines), when any line holds a secret every '-' line is shown so
// too, for the old text's line that the secret replaces held the old secret, which is no
// secret of this run (a rotated password). Header lines ("--- ", "+++ ", "@@ ") and the notes
// of the diff are masked as any text is.
std::string MaskDiffSecrets(std::string_view diff);

// For tests only: forgets every secret, so that cases in one process do not see each other's.
void ForgetSecretsForTests();

}  // namespace utils

// Opening a message's file at its line in the user's editor: an editor executable with its arguments, an
// editor command line, or a DDE service (which this platform does not have).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ccpp/settings.h"
#include "ccpp/window/logview.h"

// The command template of an editor kind 0 to 2: executable and arguments ("%f" when there are none) for the
// global and the local editor, the command line as it stands for kind 2.
std::string EditorTemplate(const EditorSettings &editor);
// The template as text: %f/%F the quoted full path, %l/%L the line, %% one %, % before anything else both.
std::string ExpandEditorCommand(const std::string &command, const std::string &file, int32_t line);
// The template as an argument list: words are separated by blanks, double quotes group blanks into a word and
// are dropped; %f, %l and %% are replaced inside words, %f by the unquoted full path.
std::vector<std::string> EditorArguments(const std::string &command, const std::string &file, int32_t line);

// Opens the file of a record in the configured editor; answers the error text, empty on success.
std::string OpenInEditor(const EditorSettings &editor, const MessageContext *record);

// The debugger's one view of its configuration keys (GENPATH, PXPATH, LIBPATH, ABSPATH, BPTFILE,
// USERNAME ...): named blocks of KEY=value lines, looked up newest first. At start-up the blocks are the
// file named by ENVIRONMENT or PXENVIRONMENT ("SysDefault"), "Default.Env" of the working directory
// ("Default") and the process environment ("SysVars"); callers add blocks of their own at run time.
#pragma once

#include <cstdint>
#include <string>

// Builds the start-up blocks and chooses the working directory (DEFAULTDIR or PXDEFAULTDIR, then
// [OPTIONS] DefaultDir of the base configuration file); answers 0. Any blocks present are freed first.
int PE_Init();
void PE_Close();

// The working folder's Default.Env whose settings start-up took (its full path); empty when there was none
// or it was passed over.
std::string PE_DefaultEnvPath();
// That file's text as start-up read it (empty when none was taken).
std::string PE_DefaultEnvText();
// The line that says why start-up passed over the working folder's Default.Env (PE_SettingsNotTakenText);
// empty when it did not. Said by the session once it can speak.
std::string PE_DefaultEnvPassedOver();
// The line that says that the settings of a file the debugger found by itself (Default.Env, the project
// file, the station's tarsk.cfg) are not taken, and why (PLAT_ReadSettingsFile).
std::string PE_SettingsNotTakenText(const std::string &path, const std::string &why);
// The line that says that the settings of the session were not saved in such a file, which was passed over
// (a file whose settings are not taken is not written either), and why.
std::string PE_SettingsNotSavedText(const std::string &path, const std::string &why);

// The base configuration file (zuvodudi.ini): beside the program when present there, else in the user's
// configuration folder; found by exact name first, then without regard to letter case.
std::string PE_BaseConfigPath();

// Reads an environment file (whole) into the block of that name, replacing one of the same name in its
// place, else as the newest. 0 when the path is null or empty or the file cannot be read, else 1.
// Backslashes in the path are directory separators.
int PE_LoadEnvironmentFromFile(const char *path, const char *blockName);

// Replaces the block of that name, or adds it as the newest, with a copy of the text; a null text
// removes the block. Answers 1.
int PE_ChangeEnvironment(const char *blockName, const char *text);

// 1 when some block defines the key.
int PE_FindKey(const char *key);
// The name of the block whose value of the key is the one in use ("SysVars", "Default", "SysDefault", a
// caller's block such as "Project Environment"); empty when none defines it.
std::string PE_KeyBlock(const char *key);

// Copies the value, up to `count` characters and up to its first control character, into `buffer`
// (which holds count + 1) and answers its length; an absent key gives an empty buffer and 0.
int PE_GetString(const char *key, char *buffer, int count);
// The whole value (up to its first control character); empty when absent.
int PE_GetString(const char *key, std::string &value);

// The value read as a C integer ("%li": decimal, 0x hexadecimal, leading 0 octal), in 32 bits; the
// default when the key is absent or does not start with a number.
int32_t PE_GetValue(const char *key, int32_t def);

// Index (from 0) of the first alternative of "A|B|C" equal to the word (case counts); else the default.
int PE_Which(const char *word, const char *list, int def);
// PE_Which on the key's value (up to 255 characters; an absent key gives the empty word).
int PE_WhichByKey(const char *key, const char *list, int def);

// The names of the blocks, newest first, separated by blanks.
std::string PE_BlockOrder();

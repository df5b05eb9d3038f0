// Saved credentials: the remembered password, encrypted at rest under a per-user key, and the older scrambled
// hexadecimal form, which is still read (from the settings file or "PASSWORD=" on the command line) and migrated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_scramble.h"

class IniFile;

// ---- The older scrambled form (read for migration; this client never writes it) ----------------------------
// Record: byte 0 = 1, bytes 1..4 the seed (least significant first), then the password's bytes, each possibly
// preceded by a filler byte 1..7, every byte XORed with a Park-Miller keystream.
constexpr size_t kScrambledRecordSize = 50;
// The longest password whose record always fits: 5 header bytes and two bytes per character.
constexpr size_t kMaxScrambledPassword = 22;
// The longest password the client keeps (the settings record's field).
constexpr size_t kMaxPasswordLength = 50;

// Scrambles password into record (kScrambledRecordSize bytes) and returns the record's length; 0 (record zeroed)
// when the password is longer than kMaxScrambledPassword or size is below kScrambledRecordSize.
size_t ScramblePassword(uint8_t* record, const char* password, size_t size);
// The password of a record of length bytes (at most kScrambledRecordSize are read). A record whose byte 0 is not
// 1 is plain text up to its NUL.
std::string UnscramblePassword(const uint8_t* record, size_t length);
// The password a hexadecimal text carries: plain text when its first byte is printable (at most 31 characters),
// otherwise the unscrambled record.
std::string PasswordFromHex(const char* text);

// ---- The encrypted store -----------------------------------------------------------------------------------
// The folder that holds the key and the encrypted password: "$XDG_CONFIG_HOME/zentrix", else
// "$HOME/.config/zentrix". SetCredentialFolder replaces it (tests); an empty path restores the default.
void SetCredentialFolder(const std::string& folder);
std::string GetCredentialFolder();

// Encrypts password (XChaCha20-Poly1305) under the per-user key, which is made on first use (0600), and replaces
// the stored one (0600). An empty password deletes the stored one. False on failure or a password longer than
// kMaxPasswordLength; nothing is logged of the password itself.
bool StoreEncryptedPassword(const std::string& password);
// The stored password; false (out emptied) when there is none, or when the file or key is missing, damaged or
// tampered with.
bool LoadEncryptedPassword(std::string* out);

// ---- Settings-file and command-line readers ----------------------------------------------------------------
// The remembered password. A scrambled PASSWORD or PASSWD of section LOGIN, or a plain PASSWORD outside any
// section (an old file), is read once: it moves into the encrypted store and the key is deleted from the file
// (saved with the file's next save). Otherwise the encrypted store answers. out is empty when nothing is saved.
void ReadSavedPassword(IniFile& file, std::string* out);
// The password of "PASSWORD=" followed by upper-case hexadecimal digits (at most 100); out unchanged without
// "PASSWORD=". Read only: nothing is stored.
void PasswordFromCommandLine(const char* commandLine, std::string* out);
// Remembers password in the encrypted store and removes any PASSWORD key of section LOGIN, so no form of the
// password stays in the settings file. An empty password forgets the saved one.
bool WriteSavedPassword(const std::string& password, IniFile& file);

#pragma once
// The files of quorvel-cli: template files read for compare, the output files of templates and
// images, and the folders of backups and reports. Every call says what went wrong in a message
// that names the file.
#include <cstddef>
#include <string>
#include <vector>

#include "commands/bulk_transfers.h"

// Reads a template file, which holds exactly 512 bytes, into store. false with a message that
// names a folder as a folder and a file of another size with its size.
bool ReadTemplateFile(const std::string& path, TemplateStore* store, std::string* error);

// Reads a whole file of at most limit bytes. false with a message.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<unsigned char>* bytes,
                   std::string* error);

// Checks, before anything is sent, that path can be written: a file that exists is not changed,
// one that does not is created and removed again. false with a message.
bool CheckOutputFile(const std::string& path, std::string* error);

// Makes sure the folder exists (it is created, with its parents, if not) and that a file can be
// written in it. false with a message.
bool CheckReportFolder(const std::string& folder, std::string* error);

// True when path names an existing file or folder.
bool PathExists(const std::string& path);

// path inside folder.
std::string InFolder(const std::string& folder, const std::string& name);

// Writes count bytes to path, replacing what it held. false with a message.
bool WriteBytesFile(const std::string& path, const unsigned char* data, size_t count,
                    std::string* error);
// Writes text through a file beside path that is renamed over it once whole, so that a run that
// stops half-way never leaves half a file. false with a message.
bool ReplaceTextFile(const std::string& path, const std::string& text, std::string* error);

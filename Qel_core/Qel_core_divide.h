// Output division: part names, the division of a file by size, time or title, and the engine-wide
// chain of stream-title nodes.
#pragma once

#include <cstdint>
#include <string>

#include "QelApi.h"

struct Entity;

struct TagNode {
    int32_t Key;             // 0 for download segments
    TagInfo Current;
    TagInfo New;
    int32_t State;           // 0 no title yet, 1 first title known, 2 title changed, 3 division done
    SourceRecord Source;
    uint32_t JobId;          // the download job whose current information shows the titles; 0 none
    TagNode* Next;
};

TagNode* CreateOneTagNode(int32_t key, const TagInfo* title, const SourceRecord* source);
int DeleteOneTagNode(TagNode* node);
TagNode* FindLastTagNodeByKey(int32_t key);
TagNode* FindTagNodeBySource(const char* text);
void CopyCurrentTitle(const TagNode* node, char* out, size_t size);

// A new stream title reported by the reader: ignored when empty or equal to the current one;
// otherwise the new title (state 2), or the first one (state 1).
bool NoteStreamTitle(TagNode* node, const char* title);  // true when the title was stored

// "<folder>/<base>_partionNNN.<ext>" (three digits below 1000, plain above).
std::string PartFileName(const std::string& folder, const std::string& base, int number, const std::string& ext);

// The file moves of a division by size or time. `current` is the part being closed, `templ`
// the name the output was created with; `part` is the exit's part number (0 before the first
// division), advanced here. The new part's path goes to `next`. 0, 250 or 255.
int DivideFilePaths(const std::string& templ, const std::string& current, uint16_t& part, std::string& next);

// The file moves of a division by title: the closed part is named after the current title (its
// first part) or moved out of "incomplete"; the next part is named after the new title.
int DivideFileByTitlePaths(const std::string& templ, const std::string& current, const std::string& currentTitle,
                           const std::string& newTitle, uint16_t& part, std::string& next);

// Splits "artist - song" into author and title ("Shardolin!" as description).
void FillTitleTags(const char* title, TagInfo* tags);

// The division of an entity's output on the encoder task: by size or play time (the closed part
// becomes "_partionNNN", the next one is opened and the codec instance made afresh), and by a
// changed stream title. 0, or the failure's code (250, 249, 196, 255, the codec's code). The
// check that decides, ProcessFileExitDivideInfo, and UpdateStreamTitle are declared in
// Qel_core_common.h.
uint8_t CreateAnotherPationFile(Entity* entity);
uint8_t DivideByTitle(Entity* entity, TagNode* node);

// Closes the entity's file exit and moves its file out of "incomplete" unless discarding.
int FinishIncompletePart(Entity* entity, bool discard);

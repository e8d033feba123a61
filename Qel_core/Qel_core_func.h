// Engine helpers shared by the engine's modules (the names the media graph uses).
#pragma once

#include "CodecApi.h"

#include <cstdint>

// Byte buffers: a RawPack with a zeroed buffer of 409600 bytes (media kind 1) or 65536 bytes
// (kinds 2 and 3) when bits 16..18 of the attribute word are 1, else without buffer; module memory.
RawPack* CreateRawPack(uint32_t module, uint32_t attrWord);
uint8_t FreeRawPack(uint32_t module, RawPack* pack);

// Attribute words: 0, or the number of the failing part (1 media kind, 3 session kind, 4 entry kind).
uint8_t CheckAttribute(uint32_t attrWord);
// Entry words: 0, or 1 (media kind), 6 (entry kind), 5 (pack mode).
uint8_t CheckPackAttribute(uint32_t attrWord);
// Modules 8 to 11.
bool IsEngineModule(uint32_t module);

uint32_t QelRandom32();

// Tests: 1 yes, 0 no.
int IsWmFile(const char* text);
int IsOggFile(const char* text);

// Removes \ / : * ? " < > | and '.' in place.
void FilterFileName(char* text);

// Carries the reader's index counters and new index records into the kept record.
uint8_t UpdateAsfIndexInfo(const AsfIndexInfo* current, AsfIndexInfo* kept);

// The read function of an HTTP entry: `context` is the entry's NetEntryBody.
uint32_t ReadNetHttpEntry(void* handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                          uint32_t step, uint8_t* outCode);

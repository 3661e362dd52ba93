// Access to the host document's data: which stretch is analysed, the block and
// channel services with the process-wide data-access reference, the multi-block
// sample read and the display-to-data conversion.
#pragma once
#include <cstdint>
#include <sdk/records.h>
#include <toolbox/MacTypes.h>

// The primary selection is valid and readable.
Boolean HasReadableSelection();
// The primary selection when the host says to use it, else the secondary one.
// Callers check HasReadableSelection first.
SelectionRecord GetAnalysisSelection();
// Absolute position of the first sample of a block.
int32_t BlockStartPosition(int16_t block);

// The data-access reference, fetched from the host while it is still zero and then
// kept for the life of the loaded bundle.
uint32_t DataAccessRef();

// Thin wrappers of the block and channel services: each passes DataAccessRef() first
// and narrows channel and block numbers to 16 bits.
int16_t BlockOfSample(int32_t position);
int32_t BlockPositionToSample(const BlockPosition* position);
int16_t SamplesInBlock(int16_t block);
Boolean ChannelHasDataInBlock(int16_t channel, int16_t block);
Handle LockChannelBlockData(int16_t channel, int16_t block);
void UnlockChannelBlockData(int16_t channel, int16_t block);
void GetBlockInfo(int16_t block, BlockInfoRecord* info);
void GetChannelInfo(int16_t channel, int16_t block, ChannelInfoRecord* info);
void GetChannelUnits(int16_t channel, int16_t block, UnitsRecord* units);
Boolean BlockJoinsPrevious(int16_t block);

// Fills the destination (room for count floats) with the channel's samples
// start .. start + count - 1, gathered across blocks. A NULL destination reads nothing;
// a block without data leaves its stretch of the destination untouched.
void ReadLeadSamples(Handle destination, int16_t channel, int32_t start, int32_t count);

// A value in the units shown to the user, in the lead data scale.
double PhysicalToData(double value, const UnitsRecord& units);

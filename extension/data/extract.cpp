/*
 * Turns the host's selection into two input lead arrays at one common scale, has the derived
 * leads, means and mean axis computed, and withdraws that result when it goes stale.
 * ExtractLeadData runs a chain of checks and reads that ends in one status. InvalidateLeadData
 * marks the data stale and releases the arrays, so a later extraction obtains them afresh. Both
 * work on the local record, whose dataStatus, sampleCount and arrays must agree. It is reached
 * through a handle and dereferenced anew after host calls, which may move it.
 */
#include "data/extract.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/leads.h"
#include "data/block_access.h"
#include "frame/host_services.h"
#include "text/strings.h"
#include "window/local_data.h"
#include "window/sync_controls.h"
#include <toolbox/Dialogs.h>
#include <toolbox/Menus.h>
#include <toolbox/Windows.h>

namespace {

constexpr int16_t kTooManySamplesNote = 10;

void ReleaseLeadArrays(LocalDataType** local) {
  for (int lead = 1; lead <= kLeadCount; ++lead) ReleaseLeadArray(local, lead);
}

// Multiplies every sample by factor in double precision, storing floats.
void ScaleSamples(Handle h, int32_t count, double factor) {
  // One dereference serves the whole loop because nothing in it calls the host.
  float* s = reinterpret_cast<float*>(*h);
  for (int32_t i = 0; i < count; ++i) s[i] = float(double(s[i]) * factor);
}

// The duration text of the settings dialog depends on sampleCount: have it redrawn.
void InvalidatePlayingTime(LocalDataType** local) {
  DialogRef dialog = (*local)->settingsDialog;
  if (!dialog) return;
  Rect r{};
  HostGetDialogItemRect(dialog, kItemPlayingTime, &r);
  InvalWindowRect(GetDialogWindow(dialog), &r);
}

// The input leads' host records of the selection's first block (primary, secondary).
struct InputRecords {
  UnitsRecord units[2];
  ChannelInfoRecord info[2];
};

// Looks for channel data in the first block alone; later blocks need only join their predecessor.
// For blocks 3 to 5, both leads must have data in 3, while 4 and 5 must be joined. A later block
// without data is read as NaN by ReadLeadSamples.
int16_t CheckBlocks(LocalDataType** local, int16_t first, int16_t last, InputRecords& records) {
  const int16_t leads[2] = {(*local)->primaryLead, (*local)->secondaryLead};
  for (int32_t b = first; b <= last; ++b) {
    const int16_t block = int16_t(b);
    if (b == first) {
      bool missing = false;
      for (int k = 0; k < 2; ++k) {
        const int16_t channel = (*local)->leadChannel[leads[k] - 1];
        if (!ChannelHasDataInBlock(channel, block)) {
          missing = true;
          continue;
        }
        GetChannelUnits(channel, block, &records.units[k]);
        GetChannelInfo(channel, block, &records.info[k]);
      }
      // blockInfo is fetched even for a missing channel: the readouts still format times.
      BlockInfoRecord blockInfo{};
      GetBlockInfo(first, &blockInfo);
      (*local)->blockInfo = blockInfo;
      if (missing) return kDataNoChannelData;
    } else if (!BlockJoinsPrevious(block)) {
      return kDataBlockNotJoined;
    }
  }
  return kDataValid;
}

// leadUnits from the units lead, with the conversion switched on in an equivalent form
// so that every later user sees one representation.
void FetchLeadUnits(LocalDataType** local, int16_t lead, int16_t first) {
  UnitsRecord units{};
  GetChannelUnits((*local)->leadChannel[lead - 1], first, &units);
  if (!units.conversionOn) {
    // PhysicalToData divides by baseFactor * conversionScale, so this scale gives back plain
    // division by baseDivisor: with factor 2 and divisor 1000 the scale is 500, and 2 * 500 =
    // 1000.
    units.conversionScale = units.baseDivisor / units.baseFactor;
    units.conversionOffset = 0.0;
    CopyStringBounded(units.unitName, units.baseUnitName, sizeof units.unitName);
    units.displayField = 3;
    units.conversionOn = 1;
  }
  (*local)->leadUnits = units;
}

bool ValidLead(int16_t lead) { return lead >= 1 && lead <= kLeadCount; }

}  // namespace

void ExtractLeadData(LocalDataType** local) {
  if (!local) return;
  (*local)->dataStatus = kDataValid;
  bool busy = false;
  int16_t status = kDataValid;
  // Runs once; each break leads to the common ending below, which stores the status and cleans up.
  do {
    const int16_t primary = (*local)->primaryLead;
    const int16_t secondary = (*local)->secondaryLead;
    // The lead numbers are checked here because they index the lead arrays as lead - 1 from now
    // on.
    if (!HasReadableSelection() || !ValidLead(primary) || !ValidLead(secondary)) {
      status = kDataNoSelection;
      break;
    }
    const SelectionRecord selection = GetAnalysisSelection();
    const int32_t start = selection.start;
    // The end is exclusive: 100 to 350 gives 250 samples, 100 to 349. The subtraction is done in
    // 64 bits because two distant 32-bit positions can differ by more than an int32_t holds.
    const int64_t length = int64_t(selection.end) - int64_t(selection.start);
    if (length < 2) {
      status = kDataNoSelection;
      break;
    }
    const int16_t first = BlockOfSample(start);
    const int16_t last = BlockOfSample(selection.end);

    InputRecords records{};
    status = CheckBlocks(local, first, last, records);
    if (status != kDataValid) break;
    if ((records.units[0].conversionOn || records.units[1].conversionOn) &&
        !HostUnitsCompatible(&records.units[0], &records.units[1])) {
      status = kDataUnitsIncompatible;
      break;
    }

    const double scaleP = records.info[0].scaleFactor;
    const double scaleS = records.info[1].scaleFactor;
    // Scale factors 2 (primary) and 4 (secondary) give 0.5: the units come from the secondary
    // lead, and the primary samples are later multiplied by 0.5. Equal factors take the primary's
    // units and rescale nothing.
    const double ratio = scaleP / scaleS;
    (*local)->leadScaleRatio = ratio;
    FetchLeadUnits(local, scaleS > scaleP ? secondary : primary, first);

    HostBeginBusy();
    HostBusyTick(15);
    busy = true;

    // A longer selection is cut to its first kMaxSampleCount samples, and the user is told.
    int32_t count = int32_t(length > kMaxSampleCount ? kMaxSampleCount : length);
    if (length > kMaxSampleCount) {
      Str255 note;
      note[0] = 0;
      HostGetListString((*local)->messageStrings, kTooManySamplesNote, note);
      HostShowNote(note);
    }
    (*local)->sampleCount = count;

    const int16_t inputs[2] = {primary, secondary};
    for (int16_t lead : inputs) {
      Handle h = ObtainLeadArray(local, lead, count);
      if (!h) {
        // This break leaves just the lead loop; the status test after it leaves the outer block
        // before any scaling or derivation.
        status = kDataNoMemory;
        break;
      }
      HostBeginBusy();
      ReadLeadSamples(h, (*local)->leadChannel[lead - 1], start, count);
      HostEndBusy();
      if ((*local)->removeOffset) {
        // Dereferenced after the read, whose host calls may have moved the array.
        float* s = reinterpret_cast<float*>(*h);
        // The first sample that is a number: a missing first sample (NaN) taken off
        // would leave nothing of the lead to draw or average.
        int32_t first = 0;
        while (first < count && !std::isfinite(s[first])) ++first;
        if (first < count) {
          // Copied out because the loop zeroes s[first] on its way, after which the remaining
          // samples would lose nothing. NaN, 5, 7 becomes NaN, 0, 2.
          const float offset = s[first];
          for (int32_t i = 0; i < count; ++i) s[i] -= offset;
        }
        (*local)->leadUnits.conversionOffset = 0.0;
      }
    }
    if (status != kDataValid) break;

    // Bring the lead with the smaller scale factor to the units lead's scale.
    if (ratio > 1.0)
      ScaleSamples((*local)->leadSamples[secondary - 1], count, 1.0 / ratio);
    else if (ratio < 1.0)
      ScaleSamples((*local)->leadSamples[primary - 1], count, ratio);

    // Must follow the scaling, so that the two inputs are combined in the same units.
    DeriveLeads(local);
    ComputeLeadMeans(local);
    ComputeMeanAxis(local);
  } while (false);

  if (busy) HostEndBusy();
  (*local)->dataStatus = status;
  // Arrays already obtained before a failure are dropped too, so no partly read set remains.
  if (status > kDataValid) {
    ReleaseLeadArrays(local);
    (*local)->sampleCount = 0;
  }
  InvalidatePlayingTime(local);
}

void InvalidateLeadData(Boolean invalidate, Boolean resetPlayback, LocalDataType** local) {
  if (!local) return;
  if (resetPlayback) {
    (*local)->playing = false;
    (*local)->currentIndex = 0;
  }
  if (invalidate) {
    (*local)->dataStatus = kDataStale;
    (*local)->sampleCount = 0;
    ReleaseLeadArrays(local);

    MenuRef menu = (*local)->channelMenu;
    if (menu) {
      // A menu with at most its first item has not been filled yet; channels start at item 2.
      if (CountMenuItems(menu) <= 1) HostFillChannelMenu(menu, 2, false, nullptr);
      const int32_t items = CountMenuItems(menu);
      if (HasReadableSelection()) {
        const SelectionRecord selection = GetAnalysisSelection();
        const int16_t first = BlockOfSample(selection.start);
        const int16_t last = BlockOfSample(selection.end);
        const int32_t channels = (*local)->channelCount;
        // Channel c is offered only when it has data in every block of the selection.
        std::vector<bool> available(size_t(std::max<int32_t>(std::max<int32_t>(channels, items), 32)) + 1, true);
        for (int32_t b = first; b <= last; ++b)
          for (int32_t c = 1; c <= channels; ++c)
            if (available[c] && !ChannelHasDataInBlock(int16_t(c), int16_t(b))) available[c] = false;
        // Item i stands for channel i - 1, so item 5 follows channel 4. Entries beyond
        // channelCount keep their initial true and stay enabled.
        for (int32_t i = 2; i <= items; ++i) {
          if (available[i - 1])
            EnableMenuItem(menu, MenuItemIndex(i));
          else
            DisableMenuItem(menu, MenuItemIndex(i));
        }
      } else {
        // Without a readable selection there are no blocks to judge by, so no channel is ruled
        // out.
        for (int32_t i = 2; i <= items; ++i) EnableMenuItem(menu, MenuItemIndex(i));
      }
    }
  }
  WindowRef window = (*local)->window;
  if (window) {
    Rect bounds{};
    GetWindowPortBounds(window, &bounds);
    InvalWindowRect(window, &bounds);
  }
  // Comes last, when the playback state, sample count and status have their new values.
  SyncControls(local);
}

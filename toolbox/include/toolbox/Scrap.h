// Scrap Manager stand-in: the clipboard's flavours, kept in memory. The host can write a
// flavour to a file (TBWriteScrapFlavorToFile in TBDesktop.h).
#pragma once
#include <toolbox/MacTypes.h>

typedef FourCharCode ScrapFlavorType;
typedef uint32_t ScrapFlavorFlags;

struct ScrapFlavorInfo {
  ScrapFlavorType flavorType;
  ScrapFlavorFlags flavorFlags;
};

enum : ScrapFlavorType {
  kScrapFlavorTypePicture = 'PICT',
  kScrapFlavorTypeText = 'TEXT',
};

enum : ScrapFlavorFlags {
  kScrapFlavorMaskNone = 0,
  kScrapFlavorMaskSenderOnly = 1,
  kScrapFlavorMaskTranslated = 2,
};

enum : OSStatus {
  noScrapErr = -100,
  noTypeErr = -102,
  scrapFlavorNotFoundErr = -102,
  internalScrapErr = -4988,
  duplicateScrapFlavorErr = -4989,
  badScrapRefErr = -4990,
  nilScrapFlavorDataErr = -4994,
  illegalScrapFlavorSizeErr = -4999,
};

// Empties the clipboard; scrap references taken before become invalid (badScrapRefErr).
TB_API OSStatus ClearCurrentScrap(void);
TB_API OSStatus GetCurrentScrap(ScrapRef* scrap);
// The bytes are copied. duplicateScrapFlavorErr when the flavour is there already.
TB_API OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags,
                               Size flavorSize, const void* flavorData);
TB_API OSStatus GetScrapFlavorFlags(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags* flavorFlags);
TB_API OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount);
// *byteCount: the buffer's size on entry, the number of bytes copied on return.
TB_API OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination);
TB_API OSStatus GetScrapFlavorCount(ScrapRef scrap, uint32_t* infoCount);
// *infoCount: the array's size on entry, the number of entries filled on return.
TB_API OSStatus GetScrapFlavorInfoList(ScrapRef scrap, uint32_t* infoCount, ScrapFlavorInfo info[]);

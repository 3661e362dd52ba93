// Resource Manager stand-in: resource files in the standard resource-fork layout,
// the current file and the search chain.
#pragma once
#include <toolbox/MacTypes.h>

// Resource attributes (GetResAttrs / SetResAttrs).
enum : int16_t {
  resSysHeap = 64,
  resPurgeable = 32,
  resLocked = 16,  // the handle is locked when loaded
  resProtected = 8,  // cannot be removed
  resPreload = 4,
  resChanged = 2,  // written at the next WriteResource / UpdateResFile
};

// Resource map attributes.
enum : int16_t {
  mapReadOnly = 128,
  mapCompact = 64,
  mapChanged = 32,
};

TB_API OSErr ResError(void);
TB_API int16_t CurResFile(void);
TB_API void UseResFile(int16_t refNum);
TB_API void SetResLoad(Boolean load);
TB_API Handle GetResource(ResType theType, ResID theID);
TB_API Handle Get1Resource(ResType theType, ResID theID);
TB_API Handle GetNamedResource(ResType theType, ConstStr255Param name);
TB_API Handle Get1NamedResource(ResType theType, ConstStr255Param name);
TB_API void DetachResource(Handle theResource);
TB_API void ReleaseResource(Handle theResource);
TB_API void LoadResource(Handle theResource);
TB_API void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
TB_API void RemoveResource(Handle theResource);
TB_API void WriteResource(Handle theResource);
TB_API void ChangedResource(Handle theResource);
TB_API void UpdateResFile(int16_t refNum);
TB_API void CloseResFile(int16_t refNum);
TB_API ResID Unique1ID(ResType theType);
TB_API ResID UniqueID(ResType theType);
TB_API void GetResInfo(Handle theResource, ResID* theID, ResType* theType, StringPtr name);
TB_API int16_t Count1Resources(ResType theType);
TB_API Handle Get1IndResource(ResType theType, int16_t index);
TB_API int16_t HomeResFile(Handle theResource);
TB_API int32_t GetResourceSizeOnDisk(Handle theResource);
TB_API int16_t GetResAttrs(Handle theResource);
TB_API void SetResAttrs(Handle theResource, int16_t attrs);

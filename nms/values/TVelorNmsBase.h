#pragma once
// The NMS ID definition database: the definitions of the NMS ids, the NMS error definitions
// and the file information block, loaded from and saved to one XML document that is kept
// either inside the protected container or as plain XML ("VelorNMS.ID" by convention).
//
// Document layout (three top-level elements, in this order):
//   FILE_INFO       kVersion, CREATION_DATE, MODIFICATION_DATE, NMS_ID_COUNT, NMS_ERROR_COUNT
//   NMS_ERROR_LIST  kNmsError: DESCRIPTION, VALUE (a leaf VALUE_DESCRIPTION is read too)
//   NMS_ID_LIST     NMS_ID: NMS_ID, NMS_READABLE, NMS_WRITABLE, NMS_TYPE, NMS_DESCRIPTION,
//                   VALUE_TYPE, COMMAND (COMMAND_NAME, COMMAND_PARAMETERS), STATIC_CHOISES
//                   (STATIC_VALUES: one VALUE per choice, STATIC_DESCRIPTIONS: one
//                   DESCRIPTION per choice)
//
// Threads: the database holder loads and saves on its own thread while the communicator asks
// for error texts and the value list worker looks definitions up. Load, save and
// strGetErrorText hold the database lock; other readers of the lists take it with
// LockLists() for as long as they use what they found.
#include <memory>
#include <mutex>

#include "base/VelorTypes.h"
#include "nms/core/TNmsErrorTextSource.h"
#include "nms/values/TVelorNmsError.h"
#include "nms/values/TVelorNmsFileInfo.h"
#include "nms/values/TVelorNmsValue.h"

class TProtector;
class TXMLFile;
class TXMLNode;

/// Identification and key of the protected definition file.
inline constexpr const char* kNmsIdFileId = "Velor NMS ID File";
inline constexpr const char* kNmsIdFileKey = "KQ7_ZRAM_WELT_PX42_HV9";
/// Conventional name of the definition file.
inline constexpr const char* kNmsIdFileName = "VelorNMS.ID";

class TVelorNmsBase : public TNmsErrorTextSource {
public:
  /// Empty lists, file information at its initial values, plain-XML saving.
  TVelorNmsBase();
  ~TVelorNmsBase() override;
  TVelorNmsBase(const TVelorNmsBase&) = delete;
  TVelorNmsBase& operator=(const TVelorNmsBase&) = delete;

  /// Loads the file: a valid protected container is opened, anything else is read as plain
  /// XML (a leading UTF-8 byte-order mark is skipped). True on success and when no file of
  /// that name exists (nothing changes then). False when the file cannot be read, is beyond
  /// the limits of a document or a container (TXMLFile, TProtector), when "FILE_INFO",
  /// "NMS_ID_LIST" or "NMS_ERROR_LIST" is missing, or a definition lacks a required leaf;
  /// what was loaded before the failure stays loaded, and strGetLastError() names the
  /// element and the reason. Never raises.
  bool bLoadFromFile(const String& fileName);
  /// Builds the document (advancing the version) and writes it, through the protected
  /// container when protected saving is on. False when the version does not convert or a
  /// text would not load back (a line break, NUL, "<" or ">" in a description, a choice or
  /// an error text): nothing is written then. False as well when the file cannot be written
  /// (an existing file is kept as it was). strGetLastError() says why. Never raises.
  bool bSaveToFile(const String& fileName);
  /// Why the last load, save or export failed; empty after one that succeeded.
  String strGetLastError() const;

  /// The description of the first error whose value is the decimal text of `code`;
  /// "*Invalid Error Code*" when there is none.
  String strGetErrorText(Uint16 code) const override;
  /// Parse progress of the working document while a load runs (0..100).
  Uint32 u32GetProgress() const;

  void vSetProtectedSave(bool b_protected) { _b_protected_save = b_protected; }
  bool bGetProtectedSave() const { return _b_protected_save; }

  TVelorNmsValueList* pGetValueList() const { return _p_value_list.get(); }
  TVelorNmsErrorList* pGetErrorList() const { return _p_error_list.get(); }
  TVelorNmsFileInfo* pGetFileInfo() const { return _p_file_info.get(); }
  /// The database lock, for readers of the lists on threads other than the loading one.
  std::unique_lock<std::mutex> LockLists() const { return std::unique_lock(_mutex); }

  /// The text of the working document: the last one loaded or built.
  String strGetDocumentText() const;
  /// Writes the working document as it stands, through the protected container or as plain
  /// XML. Unlike bSaveToFile it changes nothing (the version is not advanced), so converting
  /// a file between the two forms keeps its XML exactly. False when the file cannot be
  /// written (an existing file is kept as it was). Never raises.
  bool bExportToFile(const String& fileName, bool b_protected);

private:
  bool bLoadDocument(const String& fileName);
  bool bLoad(const String& fileName);
  bool bWriteDocument(const String& fileName, bool b_protected);
  /// Adds the definition of one NMS_ID element; the reason it cannot, or empty.
  String strLoadDefinition(TXMLNode* p_node);
  void vBuildDocument();
  bool bFail(const String& reason);

  mutable std::mutex _mutex;
  std::unique_ptr<TXMLFile> _p_xml_file;
  std::unique_ptr<TProtector> _p_protector;
  std::unique_ptr<TVelorNmsValueList> _p_value_list;
  std::unique_ptr<TVelorNmsErrorList> _p_error_list;
  std::unique_ptr<TVelorNmsFileInfo> _p_file_info;
  bool _b_protected_save = false;
  String _str_last_error;
};

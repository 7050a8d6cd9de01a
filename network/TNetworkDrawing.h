#pragma once
// A drawing of a radio network: stations (modems, repeaters, hosts) at positions, each with
// the NMS address and sub-unit it answers on (and for a local modem the line it is attached
// to), joined by arrow links. Plain data, no Qt: the
// drawing panel shows and edits one, a studio page fills in the check results.
//
// The file is a document of the storage XML dialect, one leaf element per field:
//
//   <VELOR_NETWORK_DRAWING>
//     <FORMAT_VERSION>1</FORMAT_VERSION>
//     <STATIONS>
//       <STATION>
//         <ID>1</ID> <KIND>LOCAL_MODEM</KIND> <LABEL>Base</LABEL> <X>0</X> <Y>0</Y>
//         <ADDRESS>1</ADDRESS> <SUB_UNIT>0</SUB_UNIT>
//         <CHECK_STATE>UNKNOWN</CHECK_STATE> <CHECK_TEXT></CHECK_TEXT>
//         <PORT>/dev/ttyUSB0</PORT> <BAUDRATE>115200</BAUDRATE>   (only where a port is given)
//       </STATION>
//     </STATIONS>
//     <LINKS>
//       <LINK> <FROM>1</FROM> <TO>2</TO> </LINK>
//     </LINKS>
//   </VELOR_NETWORK_DRAWING>
//
// The dialect escapes nothing, so texts are stored with "\XX" (two hex digits) for a
// backslash, "<", ">" and control bytes; every other byte (UTF-8 included) stands as it is.
//
// Loading is strict: the file is the user's address book of the network, and a station
// silently dropped or moved to another address would send the next transfer elsewhere. A
// file that is not exactly this layout is refused whole, naming the element and the reason,
// and the drawing in memory stays as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nms/packets/NmsTarget.h"

enum class TdStationKind { skLOCAL_MODEM, skREMOTE_MODEM, skREPEATER, skHOST };
/// The result of the last check of a station; skUNKNOWN until one has been made.
enum class TdCheckState { csUNKNOWN, csREACHABLE, csUNREACHABLE };

/// The KIND text of the file ("LOCAL_MODEM"...), and back (false for an unknown text).
const char* pszStationKindName(TdStationKind kind);
bool bStationKindFromName(const std::string& name, TdStationKind& kind);
/// The CHECK_STATE text ("UNKNOWN", "REACHABLE", "UNREACHABLE"), and back.
const char* pszCheckStateName(TdCheckState state);
bool bCheckStateFromName(const std::string& name, TdCheckState& state);

struct TdStation {
  /// What a request's target carries.
  static constexpr std::uint16_t kMaxAddress = TdNmsTarget::kMaxDestinationAddress;
  static constexpr std::uint8_t kMaxSubUnit = TdNmsTarget::kMaxSubUnit;
  /// Farthest a position may lie from the origin, in either axis.
  static constexpr int kMaxCoordinate = 1'000'000;
  static constexpr std::uint32_t kDefaultBaudRate = 115200;

  std::uint32_t u32Id = 0;  ///< unique in a drawing, never 0
  TdStationKind kind = TdStationKind::skREMOTE_MODEM;
  std::string strLabel;  ///< UTF-8
  int iX = 0;            ///< centre of the icon, drawing units (pixels at 100 %)
  int iY = 0;
  std::uint16_t u16Address = 0;  ///< NMS address, 0..kMaxAddress
  std::uint8_t u8SubUnit = 0;    ///< 0..kMaxSubUnit
  TdCheckState checkState = TdCheckState::csUNKNOWN;
  std::string strCheckText;  ///< what the last check said (answer time, reason), UTF-8
  /// The line a local modem is attached to, as comport= takes it (a device path,
  /// tcp://HOST:PORT, ...), and its rate; empty for a station reached over the radio. The
  /// stations a local modem reaches through the links run over its line.
  std::string strPort;
  std::uint32_t u32BaudRate = kDefaultBaudRate;

  bool operator==(const TdStation&) const = default;
};

/// An arrow from one station to another (never to itself).
struct TdLink {
  std::uint32_t u32From = 0;
  std::uint32_t u32To = 0;
  bool operator==(const TdLink&) const = default;
};

/// Why a file was refused: the element (its path, with the station's or link's number and
/// the line where that helps) and the reason.
struct TdDrawingError {
  std::string strElement;
  std::string strReason;
  /// "<element>: <reason>", or the reason alone when there is no element.
  std::string strMessage() const;
};

class TNetworkDrawing {
public:
  static constexpr const char* kRootName = "VELOR_NETWORK_DRAWING";
  static constexpr int kFormatVersion = 1;
  /// Largest file that is read; a larger one is refused before anything is read.
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
  /// Most stations and links a drawing holds (far above a real radio network; a file with
  /// more is refused so a damaged one cannot make the panel build a million items).
  static constexpr std::size_t kMaxStations = 10'000;
  static constexpr std::size_t kMaxLinks = 40'000;

  const std::vector<TdStation>& stations() const { return _stations; }
  const std::vector<TdLink>& links() const { return _links; }
  bool bIsEmpty() const { return _stations.empty(); }

  /// The station with that id; null when there is none.
  const TdStation* pFindStation(std::uint32_t id) const;
  TdStation* pFindStation(std::uint32_t id);
  /// One above the largest id in use (1 for an empty drawing).
  std::uint32_t u32NextId() const;

  /// Appends `station` (its id taken from u32NextId() when 0) and returns its id; 0 when the
  /// id is taken, a field is out of range or the drawing is full (nothing added).
  std::uint32_t u32AddStation(TdStation station);
  /// Puts a removed station back at `index` (clamped to the end), so undo restores the
  /// order; false as u32AddStation refuses.
  bool bInsertStation(std::size_t index, const TdStation& station);
  /// Removes the station and every link to or from it; false when there is none.
  bool bRemoveStation(std::uint32_t id);
  /// Index of the station in stations(); -1 when there is none.
  int iStationIndex(std::uint32_t id) const;

  /// Adds the arrow; false when either station is missing, from == to, the link exists or
  /// the drawing is full.
  bool bAddLink(std::uint32_t from, std::uint32_t to);
  /// As bAddLink, the link put at `index` of links() (clamped to the end).
  bool bInsertLink(std::size_t index, const TdLink& link);
  bool bRemoveLink(std::uint32_t from, std::uint32_t to);
  /// Index of the link in links(); -1 when there is none.
  int iLinkIndex(std::uint32_t from, std::uint32_t to) const;
  bool bHasLink(std::uint32_t from, std::uint32_t to) const;

  void vClear();

  /// A station's fields within range (id not 0, address, sub-unit, position); false with
  /// `reason` when not.
  static bool bIsValidStation(const TdStation& station, std::string& reason);

  /// The document text as it is written to a file.
  std::string strToText() const;
  /// Writes the drawing to `fileName`, replacing a file there only once the new one is
  /// complete. False with `error` (the file and the system's reason) when it cannot; the
  /// file on disk is then untouched. Never raises.
  bool bSaveToFile(const std::string& fileName, std::string& error) const;
  /// Reads a drawing. On any fault false with `error`, and this drawing is unchanged. Never
  /// raises.
  bool bLoadFromText(const std::string& text, TdDrawingError& error);
  bool bLoadFromFile(const std::string& fileName, TdDrawingError& error);

  bool operator==(const TNetworkDrawing&) const = default;

private:
  std::vector<TdStation> _stations;
  std::vector<TdLink> _links;
};

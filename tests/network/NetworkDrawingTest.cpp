// The network drawing's file: a large drawing comes back equal, a damaged file is refused
// naming the element and the reason while the drawing in memory stays, and a save that fails
// leaves the file on disk as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "network/TNetworkDrawing.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so every byte, CR LF line ends included, reaches the
// comparison unchanged.
std::string strReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk
// before the caller goes on.
void vWriteFile(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

/// 200 stations of every kind and range, with texts the file must escape, and 260 links.
TNetworkDrawing tdLargeDrawing() {
  // Labels cover an empty text, markup characters, backslashes in a path, tab and CR LF inside a
  // value, non-ASCII letters, outer blanks and control bytes. The last is a literal backslash
  // before hex digits, which the file must escape itself so it does not read back as an escape.
  const char* labels[] = {"",
                          "Base",
                          "Hill <north> & \"east\"",
                          "C:\\sites\\7",
                          "Tab\there\r\nnext line",
                          "Zürich Süd – Relais",
                          "  blanks around  ",
                          "\x01\x7F",
                          "\\41 is not an escape"};
  TNetworkDrawing drawing;
  for (std::uint32_t i = 0; i < 200; ++i) {
    TdStation station;
    // Ids run 3, 10, 17, ... up to 1396 for i = 199, with gaps between them.
    station.u32Id = i * 7 + 3;  // ids need not be dense
    station.kind = static_cast<TdStationKind>(i % 4);
    // Every label except each third one gets its index appended. For example, i = 2 takes
    // labels[2] and becomes "Hill <north> & \"east\"2", the text the escape check below looks for.
    station.strLabel = std::string(labels[i % std::size(labels)]) + (i % 3 ? std::to_string(i) : "");
    // X spreads over -1000 to 999; i = 1 gives 37 - 1000 = -963.
    station.iX = static_cast<int>(i * 37 % 2000) - 1000;
    // Station 0 takes the negative of kMaxCoordinate, so the edge of the range goes through the
    // file too.
    station.iY = i == 0 ? -TdStation::kMaxCoordinate : static_cast<int>(i * 53 % 1500);
    // The last station takes the highest address; the others step by 20, up to 3960 for i = 198.
    station.u16Address = static_cast<std::uint16_t>(i == 199 ? TdStation::kMaxAddress : i * 20);
    station.u8SubUnit = static_cast<std::uint8_t>(i % 16);
    // Check state and check text both follow i % 3. State 0 always comes with an empty text, and
    // the other two each with their own text, one of them holding markup and a line break.
    station.checkState = static_cast<TdCheckState>(i % 3);
    station.strCheckText = i % 3 == 1 ? "answered in 42 ms" : i % 3 == 2 ? "no answer <timeout>\n3 tries" : "";
    // A free non-zero id is kept as given and returned.
    EXPECT_EQ(drawing.u32AddStation(station), station.u32Id);
  }
  // A chain of 199 links joins each station to the next.
  for (std::uint32_t i = 1; i < 200; ++i) EXPECT_TRUE(drawing.bAddLink((i - 1) * 7 + 3, i * 7 + 3));
  // Sixty more links join station i to station 199 - i. None of them equals a chain link, which
  // would need 199 - i = i + 1, that is i = 99. The drawing thus holds 199 + 60 = 259 links.
  for (std::uint32_t i = 0; i < 60; ++i) EXPECT_TRUE(drawing.bAddLink(i * 7 + 3, (199 - i) * 7 + 3));
  return drawing;
}

TEST(NetworkDrawing, TwoHundredStationsAndLinksComeBackEqual) {
  velor_test::TTempFolder folder;
  const TNetworkDrawing saved = tdLargeDrawing();
  std::string error;
  ASSERT_TRUE(saved.bSaveToFile(folder / "network.xml", error)) << error;

  TNetworkDrawing loaded;
  TdDrawingError load_error;
  ASSERT_TRUE(loaded.bLoadFromFile(folder / "network.xml", load_error)) << load_error.strMessage();
  EXPECT_EQ(loaded.stations().size(), 200u);
  EXPECT_EQ(loaded.links().size(), 259u);
  EXPECT_EQ(loaded, saved);
  // Saved again, the file is the same to the byte: nothing drifts through a load.
  EXPECT_EQ(loaded.strToText(), strReadFile(folder / "network.xml"));
  // Every line is an element of its own, CR LF after each.
  const std::string text = loaded.strToText();
  // In labels, '<' and '>' are written as a backslash and two hex digits, while '&' and '"' stay
  // as they are.
  EXPECT_NE(text.find("\t<LABEL>Hill \\3Cnorth\\3E & \"east\"2</LABEL>\r\n"), std::string::npos);
  // 26 is the length of "</VELOR_NETWORK_DRAWING>\r\n", so the file ends right after the closing
  // tag with one CR LF.
  EXPECT_EQ(text.substr(text.size() - 26), "</VELOR_NETWORK_DRAWING>\r\n");
}

TEST(NetworkDrawing, EditingKeepsIdsUniqueAndLinksBetweenStations) {
  TNetworkDrawing drawing;
  TdStation station;
  const std::uint32_t a = drawing.u32AddStation(station);
  const std::uint32_t b = drawing.u32AddStation(station);
  // The drawing hands out ids from 1 upward; the same station added twice becomes two stations.
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  station.u32Id = b;
  // Each refused add returns 0 and adds nothing. Each later step resets the previous fault first,
  // so every refusal tests a single cause.
  EXPECT_EQ(drawing.u32AddStation(station), 0u) << "an id in use";
  station.u32Id = 0;
  station.u16Address = TdStation::kMaxAddress + 1;
  EXPECT_EQ(drawing.u32AddStation(station), 0u) << "an address out of range";
  station.u16Address = 0;
  station.u8SubUnit = TdStation::kMaxSubUnit + 1;
  EXPECT_EQ(drawing.u32AddStation(station), 0u) << "a sub-unit out of range";

  EXPECT_TRUE(drawing.bAddLink(a, b));
  // Links are directed, so a to b and b to a are two links.
  EXPECT_TRUE(drawing.bAddLink(b, a)) << "the other direction is another link";
  EXPECT_FALSE(drawing.bAddLink(a, b)) << "twice";
  EXPECT_FALSE(drawing.bAddLink(a, a)) << "to itself";
  EXPECT_FALSE(drawing.bAddLink(a, 9)) << "to no station";

  // c is 3; linking it to a gives a three links in all: a to b, b to a and c to a.
  const std::uint32_t c = drawing.u32AddStation({});
  ASSERT_TRUE(drawing.bAddLink(c, a));
  EXPECT_TRUE(drawing.bRemoveStation(a));
  // Removing a drops every link that starts or ends at it, all three above.
  EXPECT_EQ(drawing.links().size(), 0u) << "a removed station takes its links along";
  // u32NextId still gives c + 1 = 4, not the freed id 1.
  EXPECT_EQ(drawing.u32NextId(), c + 1);
  TdStation removed;
  removed.u32Id = a;
  // bInsertStation takes a position and a station with its id. Position 0 is where a stood, being
  // the first station added.
  EXPECT_TRUE(drawing.bInsertStation(0, removed));
  EXPECT_EQ(drawing.stations().front().u32Id, a) << "put back where it was";
}

// A small drawing written by hand, each value unique so a fault can be put in one place.
const std::string kSmallFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<VELOR_NETWORK_DRAWING>\r\n"
    "\t<FORMAT_VERSION>1</FORMAT_VERSION>\r\n"
    "\t<STATIONS>\r\n"
    "\t\t<STATION>\r\n"
    "\t\t\t<ID>11</ID>\r\n"
    "\t\t\t<KIND>LOCAL_MODEM</KIND>\r\n"
    "\t\t\t<LABEL>Office</LABEL>\r\n"
    "\t\t\t<X>-40</X>\r\n"
    "\t\t\t<Y>25</Y>\r\n"
    "\t\t\t<ADDRESS>1</ADDRESS>\r\n"
    "\t\t\t<SUB_UNIT>0</SUB_UNIT>\r\n"
    "\t\t</STATION>\r\n"
    "\t\t<STATION>\r\n"
    "\t\t\t<ID>12</ID>\r\n"
    "\t\t\t<KIND>REPEATER</KIND>\r\n"
    "\t\t\t<LABEL>Hill</LABEL>\r\n"
    "\t\t\t<X>300</X>\r\n"
    "\t\t\t<Y>26</Y>\r\n"
    "\t\t\t<ADDRESS>4095</ADDRESS>\r\n"
    "\t\t\t<SUB_UNIT>15</SUB_UNIT>\r\n"
    "\t\t\t<CHECK_STATE>REACHABLE</CHECK_STATE>\r\n"
    "\t\t\t<CHECK_TEXT>answered in 120 ms</CHECK_TEXT>\r\n"
    "\t\t</STATION>\r\n"
    "\t</STATIONS>\r\n"
    "\t<LINKS>\r\n"
    "\t\t<LINK>\r\n"
    "\t\t\t<FROM>11</FROM>\r\n"
    "\t\t\t<TO>12</TO>\r\n"
    "\t\t</LINK>\r\n"
    "\t</LINKS>\r\n"
    "</VELOR_NETWORK_DRAWING>\r\n";

// Replaces only the first occurrence. A search text not found in the file fails the test, so a
// damage case cannot pass on an unchanged file.
std::string strReplaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(NetworkDrawing, TheHandWrittenFileLoads) {
  TNetworkDrawing drawing;
  TdDrawingError error;
  ASSERT_TRUE(drawing.bLoadFromText(kSmallFile, error)) << error.strMessage();
  ASSERT_EQ(drawing.stations().size(), 2u);
  const TdStation& hill = drawing.stations()[1];
  // Values in the order TdStation declares its fields: id, kind, label, X, Y, address, sub-unit,
  // check state, check text. Then come an empty text and the default baud rate for the two fields
  // the file leaves out.
  EXPECT_EQ(hill, (TdStation{12, TdStationKind::skREPEATER, "Hill", 300, 26, 4095, 15, TdCheckState::csREACHABLE,
                             "answered in 120 ms", "", TdStation::kDefaultBaudRate}));
  EXPECT_EQ(drawing.stations()[0].checkState, TdCheckState::csUNKNOWN) << "no check state read as unknown";
  EXPECT_EQ(drawing.links(), (std::vector<TdLink>{{11, 12}}));
  // LF or CR line ends alone, and blank lines, read the same.
  TNetworkDrawing other;
  std::string lf = kSmallFile;
  // Removing every CR leaves LF line ends; the two appended LFs add blank lines at the end.
  std::erase(lf, '\r');
  ASSERT_TRUE(other.bLoadFromText(lf + "\n\n", error)) << error.strMessage();
  EXPECT_EQ(other, drawing);
  // A local modem's line (a file of before has none) is written where given and read back.
  drawing.pFindStation(11)->strPort = "rfc2217://mast3.example:2217";
  drawing.pFindStation(11)->u32BaudRate = 9600;
  const std::string text = drawing.strToText();
  EXPECT_NE(text.find("<PORT>rfc2217://mast3.example:2217</PORT>"), std::string::npos) << text;
  ASSERT_TRUE(other.bLoadFromText(text, error)) << error.strMessage();
  EXPECT_EQ(other, drawing);
}

// The file text is a function, so each case builds its damaged copy from kSmallFile when the test
// runs.
struct TdDamage {
  const char* name;
  std::function<std::string()> text;
  const char* element;  ///< the start of the element named
  const char* reason;   ///< a part of the reason
};

const std::string kStation2 = "VELOR_NETWORK_DRAWING/STATIONS/STATION 2 (ID 12)";

// Each case changes one spot of kSmallFile, which has 32 lines. find("</STATION>") + 12 keeps the
// first "</STATION>" and its CR LF (10 + 2 characters). find("Hill") + 2 keeps "\t\t\t<LABEL>Hi"
// as the 17th and last line. Appended text lands on the 33rd line.
const TdDamage kDamages[] = {
    {"cut after a station", [] { return kSmallFile.substr(0, kSmallFile.find("</STATION>") + 12); },
     "VELOR_NETWORK_DRAWING/STATIONS", "the file ends before </STATIONS>: it is cut short"},
    {"cut in a line", [] { return kSmallFile.substr(0, kSmallFile.find("Hill") + 2); }, "line 17",
     "\"<LABEL>Hi\" is not an element of a drawing file"},
    {"empty", [] { return std::string("\r\n  \r\n"); }, "", "the file holds no drawing"},
    {"text outside the elements", [] { return kSmallFile + "trailing words\r\n"; }, "line 33", "is not an element"},
    {"close tag of another element", [] { return strReplaced(kSmallFile, "\t</LINKS>", "</STATIONS>"); },
     "VELOR_NETWORK_DRAWING/LINKS (line 31)", "</STATIONS> closes <LINKS>"},
    {"nested too deep",
     [] { return strReplaced(kSmallFile, "<LABEL>Office</LABEL>", "<LABEL>\r\n<X>1</X>\r\n</LABEL>"); },
     "VELOR_NETWORK_DRAWING/STATIONS/STATION/LABEL (line 8)", "nested deeper than any element of a drawing"},
    {"other document", [] { return std::string("<VELOR_NMS_STUDIO>\r\n</VELOR_NMS_STUDIO>\r\n"); }, "VELOR_NMS_STUDIO",
     "is no network drawing"},
    {"newer version", [] { return strReplaced(kSmallFile, "<FORMAT_VERSION>1<", "<FORMAT_VERSION>2<"); },
     "VELOR_NETWORK_DRAWING/FORMAT_VERSION", "version 2 is made by a newer program"},
    {"bad kind", [] { return strReplaced(kSmallFile, "REPEATER", "SATELLITE"); }, "STATIONS/STATION 2 (ID 12)/KIND",
     "\"SATELLITE\" is no kind of station"},
    {"address out of range", [] { return strReplaced(kSmallFile, "4095", "4096"); }, "STATION 2 (ID 12)/ADDRESS",
     "\"4096\" is out of range 0..4095"},
    {"sub-unit out of range", [] { return strReplaced(kSmallFile, ">15<", ">16<"); }, "STATION 2 (ID 12)/SUB_UNIT",
     "\"16\" is out of range 0..15"},
    {"bad number", [] { return strReplaced(kSmallFile, ">300<", ">3O0<"); }, "STATION 2 (ID 12)/X",
     "\"3O0\" is not a number"},
    {"number with a blank", [] { return strReplaced(kSmallFile, ">26<", "> 26<"); }, "STATION 2 (ID 12)/Y",
     "is not a number"},
    {"duplicate id", [] { return strReplaced(kSmallFile, ">12<", ">11<"); }, "STATIONS/STATION 2/ID",
     "ID 11 is used by another station"},
    {"missing field", [] { return strReplaced(kSmallFile, "\t\t\t<ADDRESS>1</ADDRESS>\r\n", ""); },
     "STATIONS/STATION 1 (ID 11)/ADDRESS", "is missing"},
    {"field twice", [] { return strReplaced(kSmallFile, "<Y>26</Y>", "<Y>26</Y>\r\n<Y>27</Y>"); }, "STATION 2/Y",
     "comes twice"},
    {"unknown field", [] { return strReplaced(kSmallFile, "<Y>26</Y>", "<Y>26</Y>\r\n<COLOUR>red</COLOUR>"); },
     "STATION 2/COLOUR", "unknown element"},
    {"unknown element", [] { return strReplaced(kSmallFile, "\t<LINKS>", "<NOTES>\r\n</NOTES>\r\n<LINKS>"); },
     "VELOR_NETWORK_DRAWING/NOTES", "unknown element"},
    {"bad escape", [] { return strReplaced(kSmallFile, ">Hill<", ">Hill\\4<"); }, "STATION 2 (ID 12)/LABEL",
     "a backslash is not followed by two hex digits"},
    {"bad check state", [] { return strReplaced(kSmallFile, ">REACHABLE<", ">MAYBE<"); },
     "STATION 2 (ID 12)/CHECK_STATE", "\"MAYBE\" is no check state"},
    {"link to a missing station", [] { return strReplaced(kSmallFile, "<TO>12<", "<TO>13<"); },
     "VELOR_NETWORK_DRAWING/LINKS/LINK 1/TO", "there is no station with ID 13"},
    {"link to itself", [] { return strReplaced(kSmallFile, "<TO>12<", "<TO>11<"); }, "LINKS/LINK 1",
     "links station 11 to itself"},
    {"link twice",
     [] {
       // The added LINK repeats the only link, 11 to 12, so LINK 2 is the one refused.
       return strReplaced(kSmallFile, "\t</LINKS>", "<LINK>\r\n<FROM>11</FROM>\r\n<TO>12</TO>\r\n</LINK>\r\n</LINKS>");
     },
     "LINKS/LINK 2", "the link from 11 to 12 comes twice"},
    {"missing links",
     [] {
       // Removes the whole LINKS block, indentation and line ends included, so the stations are
       // followed directly by the closing root tag.
       return strReplaced(
           kSmallFile,
           "\t<LINKS>\r\n\t\t<LINK>\r\n\t\t\t<FROM>11</FROM>\r\n\t\t\t<TO>12</TO>\r\n\t\t</LINK>\r\n\t</LINKS>\r\n",
           "");
     },
     "VELOR_NETWORK_DRAWING/LINKS", "is missing"},
};

// Google Test prints a parameter through PrintTo, so failures name the case instead of dumping the
// struct's bytes.
void PrintTo(const TdDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedDrawingTest : public ::testing::TestWithParam<TdDamage> {};

TEST_P(DamagedDrawingTest, IsRefusedNamingTheElementAndTheDrawingStays) {
  const TdDamage& damage = GetParam();
  velor_test::TTempFolder folder;
  vWriteFile(folder / "network.xml", damage.text());

  // Loaded over a full drawing, so a refused load that cleared or half-filled it would show at the
  // last check.
  TNetworkDrawing drawing = tdLargeDrawing();
  TdDrawingError error;
  EXPECT_FALSE(drawing.bLoadFromFile(folder / "network.xml", error));
  // An empty element means the fault lies in no element, as with a file of blank lines only.
  if (*damage.element) {
    // Matched as a substring, so a case may give only the tail of the path, such as "STATION 2/Y".
    EXPECT_NE(error.strElement.find(damage.element), std::string::npos) << error.strMessage();
  } else {
    EXPECT_EQ(error.strElement, "");
  }
  EXPECT_NE(error.strReason.find(damage.reason), std::string::npos) << error.strMessage();
  // tdLargeDrawing builds the same drawing on every call, so a fresh one serves as the reference.
  EXPECT_EQ(drawing, tdLargeDrawing()) << "the drawing in memory is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedDrawingTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TdDamage>& info) {
                           // Parameter names may hold only letters, digits and underscores, so
                           // "cut after a station" becomes "cut_after_a_station". The cast keeps
                           // isalnum defined for bytes above 127.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(NetworkDrawing, AFileBeyondTheLimitIsRefusedUnread) {
  velor_test::TTempFolder folder;
  vWriteFile(folder / "huge.xml", kSmallFile);
  // One byte over kMaxFileBytes; the message below shows the load refuses on the size alone.
  fs::resize_file(folder / "huge.xml", TNetworkDrawing::kMaxFileBytes + 1);  // sparse: costs no disk
  TNetworkDrawing drawing;
  TdDrawingError error;
  EXPECT_FALSE(drawing.bLoadFromFile(folder / "huge.xml", error));
  EXPECT_EQ(error.strMessage(), folder / "huge.xml" + ": the file is larger than 16 MiB, it is no drawing file");

  // The same error object is reused for a missing file, and its message still names the file.
  EXPECT_FALSE(drawing.bLoadFromFile(folder / "missing.xml", error));
  EXPECT_NE(error.strMessage().find("missing.xml: cannot be read"), std::string::npos) << error.strMessage();
}

/// Makes writing fail once the file reaches `bytes`, as a full disk does, and undoes it.
class TFileSizeLimit {
public:
  // Only the soft limit is lowered; the hard limit is kept as copied from the current settings.
  // Left at its default, SIGXFSZ would end the whole test process.
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &_old);
    _old_handler = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit limit = _old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes both settings, so later tests write without the limit and get the usual SIGXFSZ
  // handling.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &_old);
    signal(SIGXFSZ, _old_handler);
  }

private:
  // The limits found at construction, and the SIGXFSZ handler that signal returned.
  rlimit _old{};
  sighandler_t _old_handler = SIG_DFL;
};

TEST(NetworkDrawing, AFailedSaveLeavesTheFileOnDiskAsItWas) {
  velor_test::TTempFolder folder;
  const std::string file = folder / "network.xml";
  vWriteFile(file, kSmallFile);
  const TNetworkDrawing larger = tdLargeDrawing();
  std::string error;
  {
    SCOPED_TRACE("the disk fills half way");
    {
      // The limit lives only in this inner block, so it is lifted before anything after it writes.
      TFileSizeLimit limit(4096);
      EXPECT_FALSE(larger.bSaveToFile(file, error));
    }
    // The message gives the path in quotes, then the reason after the colon.
    EXPECT_NE(error.find("Cannot save the drawing to \"" + file + "\": "), std::string::npos) << error;
  }
  // Skipped for root, which can create files in a folder without write permission.
  if (geteuid() != 0) {
    SCOPED_TRACE("the folder may not be written");  // root writes anyway
    // Read and search only: the folder can be listed, but no file can be created or renamed in it.
    fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(larger.bSaveToFile(file, error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    // Write permission comes back before the remaining checks.
    fs::permissions(folder.Path(), fs::perms::owner_all);
  }
  // After both failures the file still holds the small drawing, byte for byte.
  EXPECT_EQ(strReadFile(file), kSmallFile);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
      << "no half-written file is left beside it";

  // The parent folder does not exist; the error still names the file.
  EXPECT_FALSE(larger.bSaveToFile(folder / "no/such/folder.xml", error));
  EXPECT_NE(error.find("folder.xml"), std::string::npos) << error;
}

}  // namespace

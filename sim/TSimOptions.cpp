/*
 * Turns the simulator's command line into a TSimOptions and holds the --help text.
 * bParseSimOptions reads the arguments once, left to right, and tests each name against a fixed
 * chain of options. Helpers in the anonymous namespace parse whole unsigned numbers, shares from 0
 * to 1, NMS ids in group.item form and comma-separated lists. A scalar option given twice keeps
 * its last value, while list options add to sets, maps keyed by id, or the station list. The rules
 * that link options (a value file with definitions, --late-every with --late-ms, the required
 * --port-dir) are checked only after every argument was read.
 */
#include "sim/TSimOptions.h"

#include <charconv>
#include <cstdlib>
#include <functional>

namespace {

// Accepts only text made entirely of decimal digits. from_chars stops at the first non-digit, a
// sign or a space included, and requiring p == end refuses "12a". A number too large for unsigned
// long long sets result_out_of_range and fails. The caller's `max` then bounds it, so "256" with
// max 255 is refused.
bool bParseUnsigned(const String& text, unsigned long long max, unsigned long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && value <= max;
}

// Requires strtod to consume the whole text and the result to lie from 0 to 1, so "0.05" passes
// while "0.05x" or "1.5" fail. A NaN result fails both comparisons and is refused as well.
bool bParseFraction(const String& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && value >= 0.0 && value <= 1.0;
}

/// group.item in decimal, group 0..15, item 0..4095 (1.3104).
bool bParseNmsId(const String& text, Uint16& id) {
  const std::size_t dot = text.find('.');
  unsigned long long group = 0, item = 0;
  // Only the first dot splits the text, so "1.2.3" leaves "2.3" as the item, which is not a plain
  // number and is refused. A missing group or item ("1." or ".5") is empty and refused too.
  if (dot == String::npos || !bParseUnsigned(text.substr(0, dot), 15, group) ||
      !bParseUnsigned(text.substr(dot + 1), 4095, item))
    return false;
  // The group goes into the top 4 bits and the item into the low 12, and the bounds 15 and 4095
  // keep them from overlapping: "1.3104" gives 1 << 12 | 3104 = 4096 + 3104 = 7200.
  id = static_cast<Uint16>(group << 12 | item);
  return true;
}

/// Calls `each` for every comma-separated part; false when a part is empty or refused.
bool bForEachListItem(const String& text, const std::function<bool(const String&)>& each) {
  // An empty text, or a leading, trailing or doubled comma, yields an empty part and fails the
  // whole list. Parts before a failing one have already been handed to `each`, so whatever they
  // added stays where `each` put it.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, the part runs to the end of the text; otherwise it is the characters
    // between `start` and the comma.
    const String part = text.substr(start, comma == String::npos ? String::npos : comma - start);
    if (part.empty() || !each(part)) return false;
    if (comma == String::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

String strSimUsage() {
  return "Usage: velor-nms-sim --port-dir DIR [options]\n"
         "Simulates an NMS device (the local radio modem at destination 0 and remote modems behind\n"
         "it) on a pseudo-terminal linked as DIR/COM<n>, and stores the files sent to it.\n"
         "The first line on standard output is \"READY <link>\"; each finalised transfer adds\n"
         "\"STORED <path> <size> bytes CRC <hex>\" or \"REJECTED <name>: <reason>\", and a hang-up\n"
         "fault \"HANGUP <link> after <n> blocks\".\n"
         "SIGINT or SIGTERM ends it (the link is removed).\n"
         "\n"
         "Options:\n"
         "  --port-dir DIR          folder of the port link COM<n> (required; created when missing)\n"
         "  --com N                 port number n, 1 to 255 (default 1)\n"
         "  --store DIR             folder for received files (default: the current folder)\n"
         "  --once                  stop after one finalised transfer, once the client closes\n"
         "                          the port (answering at most 5 s longer);\n"
         "                          exit 0 when the file was stored, 1 otherwise\n"
         "  --baud RATE             emulate the line rate: each answer goes out after the wire time\n"
         "                          of the request and of the answers before it, 10 bits a byte\n"
         "  --max-block N           answer to MAX_BLOCK_SIZE 1.3108 (default 249), sent in 2 bytes\n"
         "                          (4 bytes above 65535)\n"
         "  --verbose               one line per received and sent frame on standard error\n"
         "  --timing                before each verdict a line \"TIMING key=value ...\": the first\n"
         "                          run of blocks and its exchange times (monotonic clock)\n"
         "  --report-rate           a line \"RATE <bit/s>\" when input arrives at another line rate\n"
         "                          (termios) than the one last reported: the rate the client set\n"
         "  --help                  this text\n"
         "  --version               the version of the simulator\n"
         "\n"
         "Faults (random choices repeat with the same --seed):\n"
         "  --seed N                seed of the random fault choices (default: random, shown on\n"
         "                          standard error)\n"
         "  --silent IDS            no answer at all to requests for these NMS ids (1.3104,1.3105)\n"
         "  --corrupt-id IDS        every answer frame to requests for these NMS ids goes out\n"
         "                          with a wrong CRC (1.3100)\n"
         "  --absent-stations LIST  remote stations that never answer (addresses 1 to 4095: 17,300);\n"
         "                          the local modem still acknowledges sending the request on\n"
         "  --error ID=CODE[,...]   answer ERROR CODE to requests for ID, in place of the VALUE\n"
         "                          (in place of the ACK when no VALUE is awaited)\n"
         "  --lose-blocks LIST      acknowledge these block numbers but do not store them (3,7)\n"
         "  --lose-fraction F       the same for a random share F (0 to 1) of the block numbers\n"
         "  --lose-passes N         a lost block is lost on its first N sendings only, then stored\n"
         "                          (default 0: lost on every sending)\n"
         "  --lose-first-pass       the same as --lose-passes 1\n"
         "  --drop-ack-blocks LIST  no answer at all to frames of these block numbers (the block\n"
         "                          is stored; its acknowledgement is lost)\n"
         "  --corrupt-crc X         wrong CRC in answer frames: a share X with a decimal point\n"
         "                          (0.05), or a whole number N for the first N answer frames\n"
         "  --corrupt-every N       wrong CRC in every Nth answer frame (the Nth, the 2Nth, ...)\n"
         "  --garbage N             N random bytes (any value, 0x02 too) before each answer frame\n"
         "  --stray-start N         a lone start byte 0x02 right before every Nth answer frame\n"
         "  --delay MS              each answer frame goes out MS milliseconds later\n"
         "  --delay-id ID=MS[,...]  the answers to requests for ID start MS milliseconds later\n"
         "                          (a device that takes its time: 1.3104=10000)\n"
         "  --late-every N          the answers to every Nth request (the Nth, the 2Nth, ...; requests\n"
         "                          left unanswered by --silent not counted) start --late-ms later,\n"
         "                          and what the client sends meanwhile waits in the line: its\n"
         "                          answers follow, in order, after the late ones\n"
         "  --late-ms MS            how late (milliseconds, up to 600000; needed with --late-every)\n"
         "  --hangup-after N        close the pseudo-terminal (both sides) at the first frame that\n"
         "                          comes after N block frames were answered\n"
         "  --hold-block N          hold the answers to the first frame of block N (and all after\n"
         "                          them) until the simulator gets SIGUSR1\n"
         "  --silent-request ID=N[,...]\n"
         "                          handle the Nth request for ID (from 1), but lose its answers\n"
         "                          (a reset whose answer is lost: 3.3=2)\n"
         "  --hold-request ID=N     hold the answers to the Nth request for ID (and all after them)\n"
         "                          until the simulator gets SIGUSR1; a line \"HELD ID request N\"\n"
         "                          on standard output says when it came\n"
         "\n"
         "Stations (each remote address listed has its own file store, value table and faults; the\n"
         "others answer as one device):\n"
         "  --station ADDR[,silent][,error=ID=CODE][,restart=MS]\n"
         "                          a remote station at ADDR (1 to 4095), storing its files in\n"
         "                          <store>/station-ADDR; silent: it never answers; error: it\n"
         "                          answers ERROR CODE to requests for ID; restart: after a finalised\n"
         "                          transfer it does not answer for MS milliseconds (a modem\n"
         "                          restarting with its new firmware). Repeat for more stations.\n"
         "\n"
         "Value table (the device's configuration values for velor-nms-values):\n"
         "  --values FILE|builtin   answer the id list (0.3 to 0.50), reads and writes of the values\n"
         "                          of this value file, the request for all values (1.3091 = 1) and\n"
         "                          the array commands; \"builtin\" uses a small table of its own\n"
         "  --definitions FILE      NMS ID definition file (plain or protected) that gives the\n"
         "                          types and access of the --values FILE values (required with it)\n"
         "  --write-definitions FILE  with --values builtin: write the table's definitions there as\n"
         "                          plain XML at start-up\n"
         "\n"
         "Exit codes: 0 stopped by a signal, or --once with the file stored; 1 --once without a\n"
         "stored file, or a failure of the pseudo-terminal; 2 wrong arguments or no\n"
         "pseudo-terminal.\n";
}

// Fills `options` in place, so fields no argument names keep the values they held on entry. Each
// argument is either "--name=value" or a name whose value is the next argument. The first problem
// sets `error` and returns false at once, leaving the options read so far in place.
bool bParseSimOptions(const std::vector<String>& args, TSimOptions& options, bool& help, String& error) {
  help = false;
  TSimFaultOptions& faults = options.Faults;
  bool b_port_dir = false;
  // These flags record that the option was given at all, because a --late-ms of 0 is a valid value
  // and cannot mark presence by itself.
  bool b_late_every = false, b_late_ms = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    String name = args[i];
    String value;
    bool b_inline_value = false;
    // Only an argument that starts with "--" is split, and only at its first '='.
    // "--error=1.3101=5" gives the name "--error" and the value "1.3101=5", while "--com=" gives
    // "--com" with an empty value.
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != String::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      b_inline_value = true;
    }
    // Options without a value refuse the inline form, so "--once=1" is an error and the 1 is not
    // silently dropped.
    auto flag = [&]() {
      if (!b_inline_value) return true;
      error = "option " + name + " takes no value";
      return false;
    };
    // Takes the inline value when there is one. Otherwise it consumes the next argument and
    // advances i so the loop does not read that argument again as a name.
    auto need_value = [&]() {
      if (b_inline_value) return true;
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // Builds the shared message from the option name, the raw value and what was expected. It
    // returns false so that a branch can end with `return bad(...)`.
    auto bad = [&](const String& what) {
      error = "option " + name + ": '" + value + "' is not " + what;
      return false;
    };
    // bParseUnsigned checks the upper bound and this lambda the lower one, so "--com 0" fails with
    // a message naming the range 1 to 255.
    auto number = [&](unsigned long long min, unsigned long long max, unsigned long long& n) {
      if (!need_value()) return false;
      if (!bParseUnsigned(value, max, n) || n < min)
        return bad("a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return true;
    };
    // Block numbers go into a set, so "3,3,7" stores 3 and 7. Repeated uses of the option add to
    // the same set.
    auto block_list = [&](std::set<Uint16>& blocks) {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            unsigned long long n = 0;
            if (!bParseUnsigned(part, 65535, n)) return false;
            blocks.insert(static_cast<Uint16>(n));
            return true;
          }))
        return bad("a list of block numbers 0 to 65535 (3,7)");
      return true;
    };
    unsigned long long n = 0;

    // Returns at once with `help` set. Later arguments are not read, and the closing checks, the
    // required --port-dir included, are skipped.
    if (name == "--help" || name == "--version") {
      help = true;
      return true;
    } else if (name == "--port-dir") {
      if (!need_value()) return false;
      // An inline "--port-dir=" gives an empty value, which is refused here.
      if (value.empty()) return bad("a folder");
      options.strPortDir = value;
      b_port_dir = true;
    } else if (name == "--com") {
      if (!number(1, 255, n)) return false;
      options.iComNumber = static_cast<int>(n);
    } else if (name == "--store") {
      if (!need_value()) return false;
      if (value.empty()) return bad("a folder");
      options.strStoreDir = value;
    } else if (name == "--once") {
      if (!flag()) return false;
      options.bOnce = true;
    } else if (name == "--baud") {
      if (!number(1, 100000000, n)) return false;
      options.u32BaudRate = static_cast<Uint32>(n);
    } else if (name == "--max-block") {
      // 0 and the full 32-bit range are accepted.
      if (!number(0, 0xFFFFFFFFull, n)) return false;
      options.u32MaxBlockSize = static_cast<Uint32>(n);
    } else if (name == "--verbose") {
      if (!flag()) return false;
      options.bVerbose = true;
    } else if (name == "--timing") {
      if (!flag()) return false;
      options.bTiming = true;
    } else if (name == "--report-rate") {
      if (!flag()) return false;
      options.bReportRate = true;
    } else if (name == "--seed") {
      // bSeedGiven tells an explicit seed of 0 apart from no seed at all.
      if (!number(0, 0xFFFFFFFFull, n)) return false;
      faults.bSeedGiven = true;
      faults.u32Seed = static_cast<Uint32>(n);
    } else if (name == "--silent") {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            Uint16 id = 0;
            if (!bParseNmsId(part, id)) return false;
            faults.SilentIds.insert(id);
            return true;
          }))
        return bad("a list of NMS ids (1.3104,1.3105)");
    } else if (name == "--corrupt-id") {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            Uint16 id = 0;
            if (!bParseNmsId(part, id)) return false;
            faults.CorruptIds.insert(id);
            return true;
          }))
        return bad("a list of NMS ids (1.3100)");
    } else if (name == "--absent-stations") {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            unsigned long long address = 0;
            // Address 0 is refused by the explicit test, since the range check alone would allow
            // it. A repeated address collapses in the set.
            if (!bParseUnsigned(part, 4095, address) || address == 0) return false;
            faults.AbsentStations.insert(static_cast<Uint16>(address));
            return true;
          }))
        return bad("a list of station addresses, 1 to 4095 (17,300)");
    } else if (name == "--station") {
      if (!need_value()) return false;
      // Each --station builds a new station. The first list part must be the address; the other
      // parts may come in any order, and each may repeat.
      TSimStationOptions station;
      bool first = true;
      bool ok = bForEachListItem(value, [&](const String& part) {
        unsigned long long number = 0;
        if (first) {
          first = false;
          if (!bParseUnsigned(part, 4095, number) || number == 0) return false;
          station.u16Address = static_cast<Uint16>(number);
        } else if (part == "silent") {
          station.bSilent = true;
        } else if (part.rfind("error=", 0) == 0) {
          // After "error=", the rest splits at its first '=', so "error=1.3100=5" maps id 1.3100
          // to code 5. A later error= for the same id overwrites it.
          const String rest = part.substr(6);
          const std::size_t eq = rest.find('=');
          Uint16 id = 0;
          if (eq == String::npos || !bParseNmsId(rest.substr(0, eq), id) ||
              !bParseUnsigned(rest.substr(eq + 1), 65535, number))
            return false;
          station.ErrorIds[id] = static_cast<Uint16>(number);
        } else if (part.rfind("restart=", 0) == 0) {
          // The restart time is capped at 600000 ms, the same ceiling as --delay and --delay-id.
          if (!bParseUnsigned(part.substr(8), 600000, number)) return false;
          station.u32RestartMs = static_cast<Uint32>(number);
        } else {
          return false;
        }
        return true;
      });
      // An address already used by an earlier --station turns `ok` false. A duplicate and a
      // malformed list therefore report the same message.
      for (const TSimStationOptions& other : options.Stations) ok &= other.u16Address != station.u16Address;
      if (!ok) return bad("ADDR[,silent][,error=ID=CODE][,restart=MS], each address once (42,error=1.3100=5)");
      options.Stations.push_back(station);
    } else if (name == "--error") {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            const std::size_t eq = part.find('=');
            Uint16 id = 0;
            unsigned long long code = 0;
            if (eq == String::npos || !bParseNmsId(part.substr(0, eq), id) ||
                !bParseUnsigned(part.substr(eq + 1), 65535, code))
              return false;
            // A later pair for the same id replaces the earlier code, across repeated --error
            // options too.
            faults.ErrorIds[id] = static_cast<Uint16>(code);
            return true;
          }))
        return bad("a list of NMS id=error code (1.3101=5)");
    } else if (name == "--lose-blocks") {
      if (!block_list(faults.LoseBlocks)) return false;
    } else if (name == "--lose-fraction") {
      if (!need_value()) return false;
      // A whole number such as "1" passes as a share as well, because here no decimal point is
      // needed.
      if (!bParseFraction(value, faults.dLoseFraction)) return bad("a share from 0 to 1");
    } else if (name == "--lose-passes") {
      if (!number(0, 0xFFFFFFFFull, n)) return false;
      faults.u32LosePasses = static_cast<Uint32>(n);
    } else if (name == "--lose-first-pass") {
      if (!flag()) return false;
      // --lose-first-pass and --lose-passes write the same field, so whichever comes last wins.
      faults.u32LosePasses = 1;
    } else if (name == "--drop-ack-blocks") {
      if (!block_list(faults.DropAckBlocks)) return false;
    } else if (name == "--corrupt-crc") {
      if (!need_value()) return false;
      // A dot selects the share form, otherwise the text is a count: "1" corrupts the first answer
      // frame, while "1.0" corrupts every one. Each form zeroes the other's field, so only the
      // last --corrupt-crc given takes effect.
      if (value.find('.') != String::npos) {
        if (!bParseFraction(value, faults.dCorruptFraction)) return bad("a share from 0 to 1 or a count");
        faults.u32CorruptCount = 0;
      } else {
        if (!bParseUnsigned(value, 0xFFFFFFFFull, n)) return bad("a share from 0 to 1 or a count");
        faults.u32CorruptCount = static_cast<Uint32>(n);
        faults.dCorruptFraction = 0.0;
      }
    } else if (name == "--corrupt-every") {
      // The minimum of 1 keeps "every Nth frame" meaningful; 0 is refused.
      if (!number(1, 0xFFFFFFFFull, n)) return false;
      faults.u32CorruptEvery = static_cast<Uint32>(n);
    } else if (name == "--stray-start") {
      if (!number(1, 0xFFFFFFFFull, n)) return false;
      faults.u32StrayStartEvery = static_cast<Uint32>(n);
    } else if (name == "--garbage") {
      // At most 4096 garbage bytes go before each answer frame.
      if (!number(0, 4096, n)) return false;
      faults.u32GarbageBytes = static_cast<Uint32>(n);
    } else if (name == "--delay") {
      if (!number(0, 600000, n)) return false;
      faults.u32DelayMs = static_cast<Uint32>(n);
    } else if (name == "--delay-id") {
      if (!need_value()) return false;
      if (!bForEachListItem(value, [&](const String& part) {
            const std::size_t eq = part.find('=');
            Uint16 id = 0;
            unsigned long long ms = 0;
            if (eq == String::npos || !bParseNmsId(part.substr(0, eq), id) ||
                !bParseUnsigned(part.substr(eq + 1), 600000, ms))
              return false;
            // Each delay is capped at 600000 ms, and a later pair for the same id replaces the
            // earlier one.
            faults.DelayIds[id] = static_cast<Uint32>(ms);
            return true;
          }))
        return bad("a list of NMS id=milliseconds up to 600000 (1.3104=10000)");
    } else if (name == "--late-every") {
      if (!number(1, 0xFFFFFFFFull, n)) return false;
      faults.u32LateEvery = static_cast<Uint32>(n);
      b_late_every = true;
    } else if (name == "--late-ms") {
      if (!number(0, 600000, n)) return false;
      faults.u32LateMs = static_cast<Uint32>(n);
      b_late_ms = true;
    } else if (name == "--hangup-after") {
      if (!number(1, 0xFFFFFFFFull, n)) return false;
      faults.u32HangupAfterBlocks = static_cast<Uint32>(n);
    } else if (name == "--hold-block") {
      // bHoldBlock marks that the option was given, because block 0 is itself a valid block
      // number.
      if (!number(0, 65535, n)) return false;
      faults.bHoldBlock = true;
      faults.u16HoldBlock = static_cast<Uint16>(n);
    } else if (name == "--silent-request" || name == "--hold-request") {
      if (!need_value()) return false;
      // Both options use the ID=N form. N counts requests from 1, so 0 is refused in `take`.
      const bool b_hold = name == "--hold-request";
      Uint32 u32_items = 0;
      const auto take = [&](const String& part) {
        const std::size_t eq = part.find('=');
        Uint16 id = 0;
        unsigned long long nth = 0;
        if (eq == String::npos || !bParseNmsId(part.substr(0, eq), id) ||
            !bParseUnsigned(part.substr(eq + 1), 0xFFFFFFFFull, nth) || nth == 0)
          return false;
        ++u32_items;
        if (b_hold) {
          faults.bHoldRequest = true;
          faults.u16HoldRequestId = id;
          faults.u32HoldRequestNth = static_cast<Uint32>(nth);
        } else {
          faults.SilentRequests[id] = static_cast<Uint32>(nth);
        }
        return true;
      };
      // --hold-request must hold exactly one pair, counted in u32_items. --silent-request takes a
      // list, and a later N for the same id replaces the earlier one.
      if (!bForEachListItem(value, take) || (b_hold && u32_items != 1))
        return bad(b_hold ? "one NMS id=request number from 1 (3.1=43)"
                          : "a list of NMS id=request number from 1 (3.3=2)");
    } else if (name == "--values") {
      if (!need_value()) return false;
      if (value.empty()) return bad("a value file or builtin");
      options.strValueFile = value;
    } else if (name == "--definitions") {
      if (!need_value()) return false;
      if (value.empty()) return bad("a definition file");
      options.strDefinitionFile = value;
    } else if (name == "--write-definitions") {
      if (!need_value()) return false;
      if (value.empty()) return bad("a file");
      options.strWriteDefinitions = value;
    } else {
      error = "unknown option '" + args[i] + "'";
      return false;
    }
  }
  // "builtin" is the one --values argument that needs no definition file. Because these checks run
  // after the loop, the order of the options on the line does not matter.
  const bool b_builtin = options.strValueFile == "builtin";
  if (!options.strValueFile.empty() && !b_builtin && options.strDefinitionFile.empty()) {
    error = "option --values FILE needs --definitions";
    return false;
  }
  if (!options.strDefinitionFile.empty() && (options.strValueFile.empty() || b_builtin)) {
    error = "option --definitions needs --values FILE";
    return false;
  }
  // The definitions are written only from the built-in table, so --write-definitions with no value
  // file, or with a value file, is refused.
  if (!options.strWriteDefinitions.empty() && !b_builtin) {
    error = "option --write-definitions needs --values builtin";
    return false;
  }
  // Only one of the pair was given; the message names the partner that is missing.
  if (b_late_every != b_late_ms) {
    error = b_late_ms ? "option --late-ms needs --late-every" : "option --late-every needs --late-ms";
    return false;
  }
  // This check comes last, so a command line that lacks both --port-dir and a required partner
  // option reports the partner first.
  if (!b_port_dir) {
    error = "option --port-dir is required";
    return false;
  }
  return true;
}

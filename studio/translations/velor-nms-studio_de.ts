<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>QObject</name>
    <message>
        <source>The elements of %1 were not read</source>
        <translation>Die Elemente von %1 wurden nicht gelesen</translation>
    </message>
    <message>
        <source>No value from the device for %1</source>
        <translation>Kein Wert vom Gerät für %1</translation>
    </message>
    <message>
        <source>Add %1</source>
        <translation>%1 hinzufügen</translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation>%1 löschen</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n item(s)</source>
        <translation>
            <numerusform>%n Element löschen</numerusform>
            <numerusform>%n Elemente löschen</numerusform>
        </translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation>%1 bearbeiten</translation>
    </message>
</context>
<context>
    <name>StudioHelp</name>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>About Velor NMS Studio</source>
        <translation>Über Velor NMS Studio</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Velor NMS Studio&lt;/h3&gt;&lt;p&gt;%1&lt;/p&gt;&lt;p&gt;Sets up the port to an NMS radio modem, shows the link and sends files to the modem with a map of every block.&lt;/p&gt;&lt;p&gt;Press F1 anywhere for the help of the page you are on.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Velor NMS Studio&lt;/h3&gt;&lt;p&gt;%1&lt;/p&gt;&lt;p&gt;Richtet den Port zu einem NMS-Funkmodem ein, zeigt die Verbindung und überträgt Dateien mit einer Karte aller Blöcke in das Modem.&lt;/p&gt;&lt;p&gt;Drücken Sie an beliebiger Stelle F1 für die Hilfe zu der Seite, auf der Sie sich befinden.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>TBlockMapView</name>
    <message>
        <source>Block map</source>
        <translation>Blockkarte</translation>
    </message>
    <message>
        <source>state %1</source>
        <translation>Zustand %1</translation>
    </message>
    <message>
        <source>Block %1 of %2: %3</source>
        <translation>Block %1 von %2: %3</translation>
    </message>
</context>
<context>
    <name>TDrawingPanel</name>
    <message>
        <source>Network drawing</source>
        <translation>Netzplan</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Draw an arrow from the station selected first to the one selected second</source>
        <translation>Einen Pfeil von der zuerst gewählten Station zur zweiten ziehen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Actual size</source>
        <translation>Originalgröße</translation>
    </message>
    <message>
        <source>Add station</source>
        <translation>Station hinzufügen</translation>
    </message>
    <message numerus="yes">
        <source>%n station(s)</source>
        <translation>
            <numerusform>%n Station</numerusform>
            <numerusform>%n Stationen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n link(s)</source>
        <translation>
            <numerusform>%n Verbindung</numerusform>
            <numerusform>%n Verbindungen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected</source>
        <translation>
            <numerusform>%n ausgewählt</numerusform>
            <numerusform>%n ausgewählt</numerusform>
        </translation>
    </message>
    <message>
        <source>Local modem</source>
        <translation>Lokales Modem</translation>
    </message>
    <message>
        <source>Remote modem</source>
        <translation>Entferntes Modem</translation>
    </message>
    <message>
        <source>Repeater</source>
        <translation>Repeater</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
</context>
<context>
    <name>THelpViewer</name>
    <message>
        <source>&lt;h1&gt;No help page&lt;/h1&gt;&lt;p&gt;There is no help page &quot;%1&quot;.&lt;/p&gt;</source>
        <translation>&lt;h1&gt;Keine Hilfeseite&lt;/h1&gt;&lt;p&gt;Es gibt keine Hilfeseite „%1“.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>Help topic</source>
        <translation>Hilfethema</translation>
    </message>
    <message>
        <source>Help page</source>
        <translation>Hilfeseite</translation>
    </message>
    <message>
        <source>Help: %1</source>
        <translation>Hilfe: %1</translation>
    </message>
</context>
<context>
    <name>TLedIndicator</name>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Blinking</source>
        <translation>Blinkt</translation>
    </message>
    <message>
        <source>On</source>
        <translation>An</translation>
    </message>
</context>
<context>
    <name>TPacketDefinitionDialog</name>
    <message>
        <source>Packet definition</source>
        <translation>Paketdefinition</translation>
    </message>
    <message>
        <source>a name without blanks at either end</source>
        <translation>ein Name ohne Leerzeichen an den Enden</translation>
    </message>
    <message>
        <source>what the packet is, for people</source>
        <translation>was das Paket ist, für Menschen</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Description:</source>
        <translation>&amp;Beschreibung:</translation>
    </message>
    <message>
        <source>Blocks</source>
        <translation>Blöcke</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Einzelheiten</translation>
    </message>
    <message>
        <source>&amp;Add block</source>
        <translation>Block &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove block</source>
        <translation>Block &amp;entfernen</translation>
    </message>
    <message>
        <source>Move &amp;up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Move do&amp;wn</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>unique in the definition</source>
        <translation>eindeutig in der Definition</translation>
    </message>
    <message>
        <source>big-endian</source>
        <translation>Big-Endian</translation>
    </message>
    <message>
        <source>little-endian</source>
        <translation>Little-Endian</translation>
    </message>
    <message>
        <source>fixed</source>
        <translation>fest</translation>
    </message>
    <message>
        <source>length prefix</source>
        <translation>Längenpräfix</translation>
    </message>
    <message>
        <source>from a length field</source>
        <translation>aus einem Längenfeld</translation>
    </message>
    <message>
        <source>to the end</source>
        <translation>bis zum Ende</translation>
    </message>
    <message>
        <source>Bytes of a fixed run; width in bytes (1, 2 or 4) of a choice, a length field or a prefix</source>
        <translation>Bytes einer festen Folge; Breite in Bytes (1, 2 oder 4) einer Auswahl, eines Längenfelds oder eines Präfixes</translation>
    </message>
    <message>
        <source>decimal</source>
        <translation>dezimal</translation>
    </message>
    <message>
        <source>hexadecimal</source>
        <translation>hexadezimal</translation>
    </message>
    <message>
        <source>NMS ID</source>
        <translation>NMS-ID</translation>
    </message>
    <message>
        <source>1=first, 0x02=second</source>
        <translation>1=erstes, 0x02=zweites</translation>
    </message>
    <message>
        <source>the later run it gives the length of</source>
        <translation>die spätere Folge, deren Länge es angibt</translation>
    </message>
    <message>
        <source>first block covered</source>
        <translation>erster erfasster Block</translation>
    </message>
    <message>
        <source>last block covered</source>
        <translation>letzter erfasster Block</translation>
    </message>
    <message>
        <source>Reflect &amp;input bytes</source>
        <translation>Eingabebytes &amp;spiegeln</translation>
    </message>
    <message>
        <source>Reflect &amp;output</source>
        <translation>Ausgabe s&amp;piegeln</translation>
    </message>
    <message>
        <source>Reflect input bytes</source>
        <translation>Eingabebytes spiegeln</translation>
    </message>
    <message>
        <source>Reflect output</source>
        <translation>Ausgabe spiegeln</translation>
    </message>
    <message>
        <source>a definition the run holds</source>
        <translation>eine Definition, die die Folge enthält</translation>
    </message>
    <message>
        <source>an earlier number that picks the definition</source>
        <translation>eine frühere Zahl, die die Definition wählt</translation>
    </message>
    <message>
        <source>0x3A=Request, 0x4D=Answer</source>
        <translation>0x3A=Anfrage, 0x4D=Antwort</translation>
    </message>
    <message>
        <source>Selected block</source>
        <translation>Gewählter Block</translation>
    </message>
    <message>
        <source>Block na&amp;me:</source>
        <translation>Bloc&amp;kname:</translation>
    </message>
    <message>
        <source>&amp;Type:</source>
        <translation>&amp;Typ:</translation>
    </message>
    <message>
        <source>Byte &amp;order:</source>
        <translation>Byte&amp;reihenfolge:</translation>
    </message>
    <message>
        <source>Si&amp;ze:</source>
        <translation>&amp;Größe:</translation>
    </message>
    <message>
        <source>&amp;Length / width:</source>
        <translation>&amp;Länge / Breite:</translation>
    </message>
    <message>
        <source>&amp;Format:</source>
        <translation>&amp;Format:</translation>
    </message>
    <message>
        <source>&amp;Choices:</source>
        <translation>&amp;Auswahl:</translation>
    </message>
    <message>
        <source>Length &amp;of:</source>
        <translation>Länge &amp;von:</translation>
    </message>
    <message>
        <source>CRC from:</source>
        <translation>CRC von:</translation>
    </message>
    <message>
        <source>CRC to:</source>
        <translation>CRC bis:</translation>
    </message>
    <message>
        <source>CRC init:</source>
        <translation>CRC-Startwert:</translation>
    </message>
    <message>
        <source>CRC xorout:</source>
        <translation>CRC-XOR-Ausgang:</translation>
    </message>
    <message>
        <source>Holds a packet of:</source>
        <translation>Enthält ein Paket von:</translation>
    </message>
    <message>
        <source>Packet picked by:</source>
        <translation>Paket gewählt durch:</translation>
    </message>
    <message>
        <source>Cases:</source>
        <translation>Fälle:</translation>
    </message>
    <message>
        <source>hex bytes, e.g. 02 00 0B 00 ...</source>
        <translation>Hex-Bytes, z. B. 02 00 0B 00 ...</translation>
    </message>
    <message>
        <source>Decoded sample</source>
        <translation>Dekodiertes Beispiel</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Feld</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>Versatz</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Sample</source>
        <translation>Beispiel</translation>
    </message>
    <message>
        <source>Sample (&amp;hex):</source>
        <translation>Beispiel (&amp;hex):</translation>
    </message>
    <message>
        <source>Problems</source>
        <translation>Probleme</translation>
    </message>
    <message>
        <source>Choices: %1</source>
        <translation>Auswahl: %1</translation>
    </message>
    <message>
        <source>Cases: %1</source>
        <translation>Fälle: %1</translation>
    </message>
    <message>
        <source>CRC init</source>
        <translation>CRC-Startwert</translation>
    </message>
    <message>
        <source>CRC xorout</source>
        <translation>CRC-XOR-Ausgang</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not a 16-bit number (0x1D0F or 7439)</source>
        <translation>%1: „%2“ ist keine 16-Bit-Zahl (0x1D0F oder 7439)</translation>
    </message>
    <message>
        <source>%1: a packet cannot hold a packet of its own definition</source>
        <translation>%1: ein Paket kann kein Paket seiner eigenen Definition enthalten</translation>
    </message>
    <message>
        <source>%1: no definition is named &quot;%2&quot;</source>
        <translation>%1: keine Definition heißt „%2“</translation>
    </message>
    <message>
        <source>Sample: %1</source>
        <translation>Beispiel: %1</translation>
    </message>
    <message>
        <source>the definition is not valid (see below)</source>
        <translation>die Definition ist nicht gültig (siehe unten)</translation>
    </message>
    <message>
        <source>Not decoded: %1</source>
        <translation>Nicht dekodiert: %1</translation>
    </message>
    <message>
        <source>%1 packet</source>
        <translation>Paket %1</translation>
    </message>
</context>
<context>
    <name>TPortSetupDialog</name>
    <message>
        <source>Port settings</source>
        <translation>Porteinstellungen</translation>
    </message>
    <message>
        <source>/dev/ttyUSB0, tcp://host:port or rfc2217://host:port</source>
        <translation>/dev/ttyUSB0, tcp://host:port oder rfc2217://host:port</translation>
    </message>
    <message>
        <source>A port found on this computer, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT</source>
        <translation>Ein auf diesem Rechner gefundener Port, ein Gerätepfad, tcp://HOST:PORT oder rfc2217://HOST:PORT</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>&amp;Baud rate:</source>
        <translation>&amp;Baudrate:</translation>
    </message>
    <message>
        <source>&amp;Data bits:</source>
        <translation>&amp;Datenbits:</translation>
    </message>
    <message>
        <source>Pa&amp;rity:</source>
        <translation>Pa&amp;rität:</translation>
    </message>
    <message>
        <source>&amp;Stop bits:</source>
        <translation>&amp;Stoppbits:</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>S&amp;ource address:</source>
        <translation>&amp;Quelladresse:</translation>
    </message>
    <message>
        <source>Dest&amp;ination address:</source>
        <translation>&amp;Zieladresse:</translation>
    </message>
    <message>
        <source>Sub-&amp;unit:</source>
        <translation>&amp;Untereinheit:</translation>
    </message>
    <message>
        <source>Ti&amp;me-out:</source>
        <translation>Zeit&amp;limit:</translation>
    </message>
    <message>
        <source>Retri&amp;es:</source>
        <translation>&amp;Wiederholungen:</translation>
    </message>
    <message>
        <source>Seconds to wait for each answer</source>
        <translation>Sekunden, die auf jede Antwort gewartet wird</translation>
    </message>
    <message>
        <source>Extra attempts of an exchange that got no usable answer</source>
        <translation>Zusätzliche Versuche eines Austauschs, der keine brauchbare Antwort erhielt</translation>
    </message>
    <message>
        <source>Test result</source>
        <translation>Testergebnis</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Testen</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Testen</translation>
    </message>
    <message>
        <source>Opens the port and asks the device for its largest block size</source>
        <translation>Öffnet den Port und fragt das Gerät nach seiner größten Blockgröße</translation>
    </message>
    <message>
        <source>Choose a port or type one: a device path, tcp://HOST:PORT or rfc2217://HOST:PORT.</source>
        <translation>Wählen Sie einen Port oder geben Sie einen ein: einen Gerätepfad, tcp://HOST:PORT oder rfc2217://HOST:PORT.</translation>
    </message>
    <message>
        <source>Testing %1…</source>
        <translation>Teste %1…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Gerade</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Ungerade</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
</context>
<context>
    <name>TPortSetupStore</name>
    <message>
        <source>%1 &quot;%2&quot; is not a number from %3 to %4, %5 is used</source>
        <translation>%1 „%2“ ist keine Zahl von %3 bis %4, %5 wird verwendet</translation>
    </message>
    <message>
        <source>BAUDRATE %1 is no rate the port offers, %2 is used</source>
        <translation>BAUDRATE %1 ist keine Baudrate, die der Port bietet, %2 wird verwendet</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is no port (%3), %4 is used</source>
        <translation>%1 „%2“ ist kein Port (%3), %4 wird verwendet</translation>
    </message>
    <message>
        <source>The port settings file &quot;%1&quot; holds no port settings; the defaults are used.</source>
        <translation>Die Datei der Porteinstellungen „%1“ enthält keine Porteinstellungen; die Standardwerte werden verwendet.</translation>
    </message>
    <message>
        <source>The port settings file &quot;%1&quot; is damaged: %2.</source>
        <translation>Die Datei der Porteinstellungen „%1“ ist beschädigt: %2.</translation>
    </message>
    <message>
        <source>Cannot read the port settings file &quot;%1&quot;: %2 The defaults are used.</source>
        <translation>Die Datei der Porteinstellungen „%1“ kann nicht gelesen werden: %2 Die Standardwerte werden verwendet.</translation>
    </message>
    <message>
        <source>The port settings are not saved: there is no home folder to keep them in.</source>
        <translation>Die Porteinstellungen werden nicht gespeichert: Es gibt keinen Home-Ordner, in dem sie abgelegt werden könnten.</translation>
    </message>
    <message>
        <source>Cannot save the port settings: %1.</source>
        <translation>Die Porteinstellungen können nicht gespeichert werden: %1.</translation>
    </message>
    <message>
        <source>Cannot create the folder &quot;%1&quot;: %2.</source>
        <translation>Der Ordner „%1“ kann nicht angelegt werden: %2.</translation>
    </message>
    <message>
        <source>Cannot save the port settings to &quot;%1&quot;: %2</source>
        <translation>Die Porteinstellungen können nicht in „%1“ gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>TRestorePlanDialog</name>
    <message>
        <source>%1 %2: %3 → %4</source>
        <translation>%1 %2: %3 → %4</translation>
    </message>
    <message>
        <source>    element %1: %2 → %3</source>
        <translation>    Element %1: %2 → %3</translation>
    </message>
    <message>
        <source>Skipped (not writable): %1 %2</source>
        <translation>Übersprungen (nicht schreibbar): %1 %2</translation>
    </message>
    <message numerus="yes">
        <source>Left out (no definition): %n value(s) of the file</source>
        <translation>
            <numerusform>Ausgelassen (keine Definition): %n Wert der Datei</numerusform>
            <numerusform>Ausgelassen (keine Definition): %n Werte der Datei</numerusform>
        </translation>
    </message>
    <message>
        <source>Restore values</source>
        <translation>Werte wiederherstellen</translation>
    </message>
    <message>
        <source>The device holds every value of &apos;%1&apos; already: nothing to write.</source>
        <translation>Das Gerät hat schon jeden Wert aus „%1“: nichts zu schreiben.</translation>
    </message>
    <message numerus="yes">
        <source>Writing &apos;%1&apos; changes %n value(s) on the device (%2 unchanged).</source>
        <translation>
            <numerusform>„%1“ zu schreiben ändert %n Wert auf dem Gerät (%2 unverändert).</numerusform>
            <numerusform>„%1“ zu schreiben ändert %n Werte auf dem Gerät (%2 unverändert).</numerusform>
        </translation>
    </message>
    <message>
        <source>Differences with the device</source>
        <translation>Unterschiede zum Gerät</translation>
    </message>
    <message>
        <source>Write to the device</source>
        <translation>Auf das Gerät schreiben</translation>
    </message>
</context>
<context>
    <name>TStationEditor</name>
    <message>
        <source>Station</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation>&amp;Bezeichnung:</translation>
    </message>
    <message>
        <source>&amp;Kind:</source>
        <translation>A&amp;rt:</translation>
    </message>
    <message>
        <source>&amp;Address:</source>
        <translation>&amp;Adresse:</translation>
    </message>
    <message>
        <source>&amp;Sub-unit:</source>
        <translation>&amp;Untereinheit:</translation>
    </message>
    <message>
        <source>Last check:</source>
        <translation>Letzte Prüfung:</translation>
    </message>
    <message>
        <source>Not checked</source>
        <translation>Nicht geprüft</translation>
    </message>
    <message>
        <source>Reachable</source>
        <translation>Erreichbar</translation>
    </message>
    <message>
        <source>Not reachable</source>
        <translation>Nicht erreichbar</translation>
    </message>
    <message>
        <source>No station selected</source>
        <translation>Keine Station ausgewählt</translation>
    </message>
    <message>
        <source>Last check</source>
        <translation>Letzte Prüfung</translation>
    </message>
    <message>
        <source>L&amp;ine of the local modem:</source>
        <translation>&amp;Leitung des lokalen Modems:</translation>
    </message>
    <message>
        <source>/dev/ttyUSB0, tcp://host:port or rfc2217://host:port</source>
        <translation>/dev/ttyUSB0, tcp://host:port oder rfc2217://host:port</translation>
    </message>
    <message>
        <source>&amp;Rate of the line:</source>
        <translation>Ra&amp;te der Leitung:</translation>
    </message>
    <message>
        <source>%1 bit/s</source>
        <translation>%1 bit/s</translation>
    </message>
</context>
<context>
    <name>TStationItem</name>
    <message>
        <source>not checked</source>
        <translation>nicht geprüft</translation>
    </message>
    <message>
        <source>reachable</source>
        <translation>erreichbar</translation>
    </message>
    <message>
        <source>not reachable</source>
        <translation>nicht erreichbar</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(ohne Bezeichnung)</translation>
    </message>
    <message>
        <source>%1 — %2, address %3, sub-unit %4
%5</source>
        <translation>%1 — %2, Adresse %3, Untereinheit %4
%5</translation>
    </message>
</context>
<context>
    <name>TStationList</name>
    <message>
        <source>Stations</source>
        <translation>Stationen</translation>
    </message>
</context>
<context>
    <name>TStudioLink</name>
    <message>
        <source>A transfer is running: wait for its end</source>
        <translation>Eine Übertragung läuft: warten Sie ihr Ende ab</translation>
    </message>
    <message>
        <source>A task of the values page is running: wait for its end</source>
        <translation>Eine Aufgabe der Werteseite läuft: warten Sie ihr Ende ab</translation>
    </message>
    <message>
        <source>The stations are being checked: wait for the end</source>
        <translation>Die Stationen werden geprüft: warten Sie das Ende ab</translation>
    </message>
    <message>
        <source>The port is closed: connect first</source>
        <translation>Der Port ist geschlossen: zuerst verbinden</translation>
    </message>
    <message>
        <source>Sent a packet of %1 bytes</source>
        <translation>Ein Paket mit %1 Bytes gesendet</translation>
    </message>
</context>
<context>
    <name>TStudioMainWindow</name>
    <message>
        <source>Velor NMS Studio</source>
        <translation>Velor NMS Studio</translation>
    </message>
    <message>
        <source>No errors</source>
        <translation>Keine Fehler</translation>
    </message>
    <message>
        <source>%1 open</source>
        <translation>%1 offen</translation>
    </message>
    <message>
        <source>Port closed</source>
        <translation>Port geschlossen</translation>
    </message>
    <message>
        <source>Port settings…</source>
        <translation>Porteinstellungen…</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Send file</source>
        <translation>Datei senden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Connection</source>
        <translation>&amp;Verbindung</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>&amp;Übertragung</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Haupt</translation>
    </message>
    <message>
        <source>Main actions</source>
        <translation>Hauptaktionen</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>TX</source>
        <translation>TX</translation>
    </message>
    <message>
        <source>RX</source>
        <translation>RX</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Frames sent</source>
        <translation>Gesendete Frames</translation>
    </message>
    <message>
        <source>Frames received</source>
        <translation>Empfangene Frames</translation>
    </message>
    <message>
        <source>Link state</source>
        <translation>Verbindungszustand</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Öffne %1…</translation>
    </message>
    <message>
        <source>Transfer running</source>
        <translation>Übertragung läuft</translation>
    </message>
    <message>
        <source>A file transfer is running. End it and close the studio?</source>
        <translation>Eine Dateiübertragung läuft. Beenden und das Studio schließen?</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>&amp;Values</source>
        <translation>&amp;Werte</translation>
    </message>
    <message>
        <source>&amp;Network</source>
        <translation>&amp;Netz</translation>
    </message>
    <message>
        <source>T&amp;ools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>Packet definitions…</source>
        <translation>Paketdefinitionen…</translation>
    </message>
    <message>
        <source>Traff&amp;ic</source>
        <translation>Datenver&amp;kehr</translation>
    </message>
</context>
<context>
    <name>TStudioNetworkPage</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Open drawing…</source>
        <translation>Plan öffnen…</translation>
    </message>
    <message>
        <source>Save drawing as…</source>
        <translation>Plan speichern unter…</translation>
    </message>
    <message>
        <source>Open a network drawing</source>
        <translation>Einen Netzplan öffnen</translation>
    </message>
    <message>
        <source>Network drawings (*.xml);;All files (*)</source>
        <translation>Netzpläne (*.xml);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save the network drawing as</source>
        <translation>Den Netzplan speichern unter</translation>
    </message>
    <message>
        <source>%1 reachable, %2 not reachable</source>
        <translation>%1 erreichbar, %2 nicht erreichbar</translation>
    </message>
    <message>
        <source> (cancelled)</source>
        <translation> (abgebrochen)</translation>
    </message>
    <message>
        <source>Network drawing &apos;%1&apos; not loaded: %2</source>
        <translation>Netzplan „%1“ nicht geladen: %2</translation>
    </message>
    <message>
        <source>Destination of the values and transfer pages: %1 (address %2, sub-unit %3)</source>
        <translation>Ziel der Werte- und Übertragungsseiten: %1 (Adresse %2, Untereinheit %3)</translation>
    </message>
    <message>
        <source>No station selected: the pages use the address of the port settings</source>
        <translation>Keine Station gewählt: die Seiten nutzen die Adresse der Porteinstellungen</translation>
    </message>
    <message>
        <source>The drawing was not saved: %1</source>
        <translation>Der Plan wurde nicht gespeichert: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n station(s) from &apos;%1&apos;</source>
        <translation>
            <numerusform>%n Station aus „%1“</numerusform>
            <numerusform>%n Stationen aus „%1“</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;</source>
        <translation>Gespeichert in „%1“</translation>
    </message>
    <message>
        <source>checking…</source>
        <translation>wird geprüft…</translation>
    </message>
    <message numerus="yes">
        <source>Checking %n station(s)…</source>
        <translation>
            <numerusform>%n Station wird geprüft…</numerusform>
            <numerusform>%n Stationen werden geprüft…</numerusform>
        </translation>
    </message>
    <message>
        <source>not checked: the check was cancelled</source>
        <translation>nicht geprüft: die Prüfung wurde abgebrochen</translation>
    </message>
    <message>
        <source>Ch&amp;eck stations</source>
        <translation>Stationen &amp;prüfen</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>Network status</source>
        <translation>Netzstatus</translation>
    </message>
    <message>
        <source>%1 of %2 asked</source>
        <translation>%1 von %2 gefragt</translation>
    </message>
</context>
<context>
    <name>TStudioPacketDefinitions</name>
    <message>
        <source>The packet definitions in &apos;%1&apos; are not used: %2</source>
        <translation>Die Paketdefinitionen in „%1“ werden nicht genutzt: %2</translation>
    </message>
    <message>
        <source>Packet definitions</source>
        <translation>Paketdefinitionen</translation>
    </message>
    <message>
        <source>The definitions the traffic view decodes frames with, kept in %1.</source>
        <translation>Die Definitionen, mit denen die Verkehrsansicht Rahmen dekodiert, gespeichert in %1.</translation>
    </message>
    <message>
        <source>&amp;New…</source>
        <translation>&amp;Neu…</translation>
    </message>
    <message>
        <source>&amp;Edit…</source>
        <translation>&amp;Bearbeiten…</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Shipped ones</source>
        <translation>&amp;Mitgelieferte</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation>Nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;</source>
        <translation>Gespeichert in „%1“</translation>
    </message>
    <message>
        <source>Definitions status</source>
        <translation>Status der Definitionen</translation>
    </message>
</context>
<context>
    <name>TStudioTaskStatus</name>
    <message>
        <source>Task under way</source>
        <translation>Laufende Aufgabe</translation>
    </message>
    <message>
        <source>Progress of the task under way</source>
        <translation>Fortschritt der laufenden Aufgabe</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancel the task under way</source>
        <translation>Laufende Aufgabe abbrechen</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
</context>
<context>
    <name>TStudioTrafficPage</name>
    <message>
        <source>C&amp;apture</source>
        <translation>&amp;Aufzeichnen</translation>
    </message>
    <message>
        <source>Collect the frames of the link</source>
        <translation>Die Frames der Verbindung sammeln</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Hold new frames back (they are counted) to read the list</source>
        <translation>Neue Frames zurückhalten (sie werden gezählt), um die Liste zu lesen</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>L&amp;eeren</translation>
    </message>
    <message>
        <source>Command filter</source>
        <translation>Befehlsfilter</translation>
    </message>
    <message>
        <source>All commands</source>
        <translation>Alle Befehle</translation>
    </message>
    <message>
        <source>Co&amp;mmand:</source>
        <translation>&amp;Befehl:</translation>
    </message>
    <message>
        <source>NMS ID filter</source>
        <translation>NMS-ID-Filter</translation>
    </message>
    <message>
        <source>any, e.g. 1.3103</source>
        <translation>alle, z. B. 1.3103</translation>
    </message>
    <message>
        <source>NMS I&amp;D:</source>
        <translation>NMS-&amp;ID:</translation>
    </message>
    <message>
        <source>&amp;Save capture…</source>
        <translation>Aufzeichnung &amp;speichern…</translation>
    </message>
    <message>
        <source>C&amp;ompose…</source>
        <translation>&amp;Zusammenstellen…</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>Decoded fields</source>
        <translation>Dekodierte Felder</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Feld</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Frame bytes</source>
        <translation>Bytes des Frames</translation>
    </message>
    <message>
        <source>Res&amp;ume</source>
        <translation>Fo&amp;rtsetzen</translation>
    </message>
    <message>
        <source>Does not decode: %1</source>
        <translation>Nicht dekodierbar: %1</translation>
    </message>
    <message>
        <source>%1 frames, %2 shown, %3 with CRC errors</source>
        <translation>%1 Frames, %2 angezeigt, %3 mit CRC-Fehler</translation>
    </message>
    <message>
        <source>, %1 oldest dropped</source>
        <translation>, %1 älteste verworfen</translation>
    </message>
    <message>
        <source> · paused: %1 new frames held</source>
        <translation> · angehalten: %1 neue Frames zurückgehalten</translation>
    </message>
    <message>
        <source> · not capturing</source>
        <translation> · keine Aufzeichnung</translation>
    </message>
    <message>
        <source>The capture was not saved: %1</source>
        <translation>Die Aufzeichnung wurde nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Save capture</source>
        <translation>Aufzeichnung speichern</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Textdateien (*.txt)</translation>
    </message>
    <message>
        <source>Saved %1 frames to %2</source>
        <translation>%1 Frames in %2 gespeichert</translation>
    </message>
    <message>
        <source>Decoding</source>
        <translation>Dekodierung</translation>
    </message>
    <message>
        <source>Capture status</source>
        <translation>Status der Aufzeichnung</translation>
    </message>
</context>
<context>
    <name>TStudioTransferPage</name>
    <message>
        <source>First pass</source>
        <translation>Erster Durchgang</translation>
    </message>
    <message>
        <source>Re-send 1</source>
        <translation>Wiederholung 1</translation>
    </message>
    <message>
        <source>Re-send 2</source>
        <translation>Wiederholung 2</translation>
    </message>
    <message>
        <source>Re-send 3</source>
        <translation>Wiederholung 3</translation>
    </message>
    <message>
        <source>File transfer</source>
        <translation>Dateiübertragung</translation>
    </message>
    <message>
        <source>Local file</source>
        <translation>Lokale Datei</translation>
    </message>
    <message>
        <source>Choose a file, pick a recent one or drop one here</source>
        <translation>Datei wählen, eine zuletzt verwendete nehmen oder hierher ziehen</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Durchsuchen…</translation>
    </message>
    <message>
        <source>Browse for the local file</source>
        <translation>Lokale Datei suchen</translation>
    </message>
    <message>
        <source>&amp;Local file:</source>
        <translation>&amp;Lokale Datei:</translation>
    </message>
    <message>
        <source>The local file&apos;s name</source>
        <translation>Der Name der lokalen Datei</translation>
    </message>
    <message>
        <source>Remote file name</source>
        <translation>Dateiname im Modem</translation>
    </message>
    <message>
        <source>&amp;Remote name:</source>
        <translation>Name im &amp;Modem:</translation>
    </message>
    <message>
        <source>Largest the device takes</source>
        <translation>Die größte, die das Gerät annimmt</translation>
    </message>
    <message>
        <source> bytes</source>
        <translation> Bytes</translation>
    </message>
    <message>
        <source>Block size</source>
        <translation>Blockgröße</translation>
    </message>
    <message>
        <source>Block si&amp;ze:</source>
        <translation>Block&amp;größe:</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Send file</source>
        <translation>Datei senden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Block map</source>
        <translation>Blockkarte</translation>
    </message>
    <message>
        <source>not in this pass</source>
        <translation>nicht in diesem Durchgang</translation>
    </message>
    <message>
        <source>pending</source>
        <translation>ausstehend</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>gesendet</translation>
    </message>
    <message>
        <source>acknowledged</source>
        <translation>bestätigt</translation>
    </message>
    <message>
        <source>listed missing</source>
        <translation>als fehlend gemeldet</translation>
    </message>
    <message>
        <source>re-sent</source>
        <translation>erneut gesendet</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>Passes</source>
        <translation>Durchgänge</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Progress details</source>
        <translation>Fortschrittsdetails</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Protokolle</translation>
    </message>
    <message>
        <source>Log folder</source>
        <translation>Protokollordner</translation>
    </message>
    <message>
        <source>Log &amp;folder…</source>
        <translation>Protokoll&amp;ordner…</translation>
    </message>
    <message>
        <source>Choose the log folder</source>
        <translation>Protokollordner wählen</translation>
    </message>
    <message>
        <source>Saved in:</source>
        <translation>Gespeichert in:</translation>
    </message>
    <message>
        <source>Logs of the last run</source>
        <translation>Protokolle des letzten Laufs</translation>
    </message>
    <message>
        <source>Exchange log</source>
        <translation>Austauschprotokoll</translation>
    </message>
    <message>
        <source>Traffic log</source>
        <translation>Verkehrsprotokoll</translation>
    </message>
    <message>
        <source>Exchanges (ComLog.txt)</source>
        <translation>Austausch (ComLog.txt)</translation>
    </message>
    <message>
        <source>Traffic (TransferLog.txt)</source>
        <translation>Datenverkehr (TransferLog.txt)</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Breche ab…</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Starte…</translation>
    </message>
    <message>
        <source>Sending %1</source>
        <translation>Sende %1</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) failed their CRC</source>
        <translation>
            <numerusform>%n Frame hat die CRC-Prüfung nicht bestanden</numerusform>
            <numerusform>%n Frames haben die CRC-Prüfung nicht bestanden</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2 listed missing, %3 re-sent%4</source>
        <translation>%1: %2 als fehlend gemeldet, %3 erneut gesendet%4</translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation>, %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source> — %1 of %2 bytes, %3, %4 left</source>
        <translation> — %1 von %2 Bytes, %3, noch %4</translation>
    </message>
    <message>
        <source>Transferred (exit code %1)</source>
        <translation>Übertragen (Exit-Code %1)</translation>
    </message>
    <message>
        <source>ERROR: Cannot open comport!</source>
        <translation>FEHLER: Port lässt sich nicht öffnen!</translation>
    </message>
    <message>
        <source>Exit code %1</source>
        <translation>Exit-Code %1</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Logs saved: %1</source>
        <translation>Protokolle gespeichert: %1</translation>
    </message>
</context>
<context>
    <name>TStudioValuesPage</name>
    <message>
        <source>Open NMS ID definitions</source>
        <translation>NMS-ID-Definitionen öffnen</translation>
    </message>
    <message>
        <source>Recent definitions</source>
        <translation>Zuletzt geöffnete Definitionen</translation>
    </message>
    <message>
        <source>NMS ID definitions (*.ID *.id *.xml);;All files (*)</source>
        <translation>NMS-ID-Definitionen (*.ID *.id *.xml);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>No definitions open</source>
        <translation>Keine Definitionen geöffnet</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Back up the device&apos;s values</source>
        <translation>Die Werte des Geräts sichern</translation>
    </message>
    <message>
        <source>Value files (*.xml);;All files (*)</source>
        <translation>Wertedateien (*.xml);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Restore values from</source>
        <translation>Werte wiederherstellen aus</translation>
    </message>
    <message>
        <source>Filter values</source>
        <translation>Werte filtern</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Device values</source>
        <translation>Werte des Geräts</translation>
    </message>
    <message>
        <source>All groups</source>
        <translation>Alle Gruppen</translation>
    </message>
    <message>
        <source>Group %1</source>
        <translation>Gruppe %1</translation>
    </message>
    <message>
        <source>Definition file &apos;%1&apos; not found</source>
        <translation>Definitionsdatei „%1“ nicht gefunden</translation>
    </message>
    <message>
        <source>Definition file &apos;%1&apos; is no valid NMS ID definition file: %2</source>
        <translation>Definitionsdatei „%1“ ist keine gültige NMS-ID-Definitionsdatei: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n definition(s) from &apos;%1&apos;</source>
        <translation>
            <numerusform>%n Definition aus „%1“</numerusform>
            <numerusform>%n Definitionen aus „%1“</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Writing %n value(s)…</source>
        <translation>
            <numerusform>%n Wert wird geschrieben…</numerusform>
            <numerusform>%n Werte werden geschrieben…</numerusform>
        </translation>
    </message>
    <message>
        <source>Reading every value for the backup…</source>
        <translation>Jeder Wert wird für die Sicherung gelesen…</translation>
    </message>
    <message>
        <source>Comparing &apos;%1&apos; with the device…</source>
        <translation>„%1“ wird mit dem Gerät verglichen…</translation>
    </message>
    <message>
        <source> — %1 (%2 of %3)</source>
        <translation> — %1 (%2 von %3)</translation>
    </message>
    <message>
        <source>The read was interrupted: &apos;%1&apos; was not written</source>
        <translation>Das Lesen wurde unterbrochen: „%1“ wurde nicht geschrieben</translation>
    </message>
    <message>
        <source>The read was cancelled: the table shows what it showed before</source>
        <translation>Das Lesen wurde abgebrochen: die Tabelle zeigt, was sie vorher zeigte</translation>
    </message>
    <message>
        <source>The device listed no NMS ids</source>
        <translation>Das Gerät hat keine NMS-IDs genannt</translation>
    </message>
    <message>
        <source>Saved %1 values to &apos;%2&apos;</source>
        <translation>%1 Werte in „%2“ gesichert</translation>
    </message>
    <message>
        <source>The backup is incomplete (%1): &apos;%2&apos; was not written</source>
        <translation>Die Sicherung ist unvollständig (%1): „%2“ wurde nicht geschrieben</translation>
    </message>
    <message>
        <source>Read %1 of %2 values</source>
        <translation>%1 von %2 Werten gelesen</translation>
    </message>
    <message numerus="yes">
        <source>Not readable: %n value(s)</source>
        <translation>
            <numerusform>Nicht lesbar: %n Wert</numerusform>
            <numerusform>Nicht lesbar: %n Werte</numerusform>
        </translation>
    </message>
    <message>
        <source>Not written: %1: %2</source>
        <translation>Nicht geschrieben: %1: %2</translation>
    </message>
    <message>
        <source>Left incomplete on the device: %1</source>
        <translation>Auf dem Gerät unvollständig geblieben: %1</translation>
    </message>
    <message>
        <source>Wrote %1 of %2 values</source>
        <translation>%1 von %2 Werten geschrieben</translation>
    </message>
    <message>
        <source> (cancelled)</source>
        <translation> (abgebrochen)</translation>
    </message>
    <message>
        <source>The restore was interrupted: nothing of &apos;%1&apos; was written</source>
        <translation>Die Wiederherstellung wurde unterbrochen: nichts aus „%1“ wurde geschrieben</translation>
    </message>
    <message>
        <source>Nothing of &apos;%1&apos; was written</source>
        <translation>Nichts aus „%1“ wurde geschrieben</translation>
    </message>
    <message>
        <source>Writing the values of &apos;%1&apos;…</source>
        <translation>Die Werte aus „%1“ werden geschrieben…</translation>
    </message>
    <message>
        <source>Restore not confirmed: nothing of &apos;%1&apos; was written</source>
        <translation>Wiederherstellung nicht bestätigt: nichts aus „%1“ wurde geschrieben</translation>
    </message>
    <message numerus="yes">
        <source>%n value(s) of &apos;%1&apos; differ from the device</source>
        <translation>
            <numerusform>%n Wert aus „%1“ weicht vom Gerät ab</numerusform>
            <numerusform>%n Werte aus „%1“ weichen vom Gerät ab</numerusform>
        </translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translation>FEHLER: %1</translation>
    </message>
    <message>
        <source>Wrote the values of &apos;%1&apos; that differ from the device: %2 written, %3 unchanged, %4 skipped, %5 failed</source>
        <translation>Die vom Gerät abweichenden Werte aus „%1“ geschrieben: %2 geschrieben, %3 unverändert, %4 übersprungen, %5 fehlgeschlagen</translation>
    </message>
    <message>
        <source>The values of %1: Read values reads them</source>
        <translation>Die Werte von %1: Werte lesen liest sie</translation>
    </message>
    <message>
        <source>The values of the device at the port settings&apos; address: Read values reads them</source>
        <translation>Die Werte des Geräts an der Adresse der Porteinstellungen: Werte lesen liest sie</translation>
    </message>
    <message>
        <source>; what was read (%1 of %2 values) is in &apos;%3&apos;</source>
        <translation>; was gelesen wurde (%1 von %2 Werten), steht in „%3“</translation>
    </message>
    <message>
        <source>Open &amp;definitions…</source>
        <translation>&amp;Definitionen öffnen…</translation>
    </message>
    <message>
        <source>&amp;Read values</source>
        <translation>Werte &amp;lesen</translation>
    </message>
    <message>
        <source>&amp;Write changed values</source>
        <translation>&amp;Geänderte Werte schreiben</translation>
    </message>
    <message>
        <source>&amp;Back up…</source>
        <translation>&amp;Sichern…</translation>
    </message>
    <message>
        <source>Re&amp;store…</source>
        <translation>Wiederhe&amp;rstellen…</translation>
    </message>
    <message>
        <source>Filter by id or description (Ctrl+F)</source>
        <translation>Nach ID oder Beschreibung filtern (Strg+F)</translation>
    </message>
    <message>
        <source>&amp;Reload</source>
        <translation>Neu &amp;laden</translation>
    </message>
    <message>
        <source>NMS ID definitions</source>
        <translation>NMS-ID-Definitionen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Progress details</source>
        <translation>Fortschrittsdetails</translation>
    </message>
    <message>
        <source>Values status</source>
        <translation>Status der Werte</translation>
    </message>
    <message>
        <source>Reading the device&apos;s values…</source>
        <translation>Die Werte des Geräts werden gelesen…</translation>
    </message>
    <message>
        <source>No answer from the device</source>
        <translation>Keine Antwort vom Gerät</translation>
    </message>
</context>
<context>
    <name>TStudioWording</name>
    <message>
        <source>local file not found</source>
        <translation>lokale Datei nicht gefunden</translation>
    </message>
    <message>
        <source>local file cannot be opened</source>
        <translation>lokale Datei lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>no block size from device</source>
        <translation>keine Blockgröße vom Gerät</translation>
    </message>
    <message>
        <source>block size above 249</source>
        <translation>Blockgröße über 249</translation>
    </message>
    <message>
        <source>file needs more than 65536 blocks</source>
        <translation>Datei braucht mehr als 65536 Blöcke</translation>
    </message>
    <message>
        <source>remote file name longer than 253 bytes</source>
        <translation>entfernter Dateiname länger als 253 Bytes</translation>
    </message>
    <message>
        <source>block not acknowledged</source>
        <translation>Block nicht bestätigt</translation>
    </message>
    <message>
        <source>local file changed or unreadable during the transfer</source>
        <translation>lokale Datei während der Übertragung geändert oder unlesbar</translation>
    </message>
    <message>
        <source>no answer to FT_FILE_NAME</source>
        <translation>keine Antwort auf FT_FILE_NAME</translation>
    </message>
    <message>
        <source>no answer to FT_FILE_SIZE</source>
        <translation>keine Antwort auf FT_FILE_SIZE</translation>
    </message>
    <message>
        <source>no answer to FT_FILE_CRC</source>
        <translation>keine Antwort auf FT_FILE_CRC</translation>
    </message>
    <message>
        <source>no answer to FT_BLOCK_SIZE</source>
        <translation>keine Antwort auf FT_BLOCK_SIZE</translation>
    </message>
    <message>
        <source>re-sent block not acknowledged</source>
        <translation>erneut gesendeter Block nicht bestätigt</translation>
    </message>
    <message>
        <source>blocks still missing after three re-send passes</source>
        <translation>nach drei Wiederholungsdurchgängen fehlen noch Blöcke</translation>
    </message>
    <message>
        <source>no answer to FT_FINALIZE</source>
        <translation>keine Antwort auf FT_FINALIZE</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>ERROR: File transfer failed! (%1: %2)</source>
        <translation>FEHLER: Dateiübertragung fehlgeschlagen! (%1: %2)</translation>
    </message>
    <message>
        <source>%1 (%2) for block %3</source>
        <translation>%1 (%2) für Block %3</translation>
    </message>
    <message>
        <source>The device answered %1 with another kind of packet than was asked for</source>
        <translation>Das Gerät beantwortete %1 mit einer anderen Paketart als erfragt</translation>
    </message>
    <message>
        <source>The device refused %1 with error code %2</source>
        <translation>Das Gerät lehnte %1 mit Fehlercode %2 ab</translation>
    </message>
    <message>
        <source>the device behind %1 answered only with frames that failed their CRC</source>
        <translation>das Gerät hinter %1 antwortete nur mit Frames, deren CRC nicht stimmte</translation>
    </message>
    <message>
        <source>the device behind %1 at %2 bit/s answered only with frames that failed their CRC</source>
        <translation>das Gerät hinter %1 mit %2 bit/s antwortete nur mit Frames, deren CRC nicht stimmte</translation>
    </message>
    <message>
        <source>the device on %1 at %2 bit/s answered only with frames that failed their CRC</source>
        <translation>das Gerät an %1 mit %2 bit/s antwortete nur mit Frames, deren CRC nicht stimmte</translation>
    </message>
    <message>
        <source>the device behind %1 never answered</source>
        <translation>das Gerät hinter %1 hat nie geantwortet</translation>
    </message>
    <message>
        <source>the device behind %1 at %2 bit/s never answered</source>
        <translation>das Gerät hinter %1 mit %2 bit/s hat nie geantwortet</translation>
    </message>
    <message>
        <source>the device on %1 at %2 bit/s never answered</source>
        <translation>das Gerät an %1 mit %2 bit/s hat nie geantwortet</translation>
    </message>
    <message>
        <source>no answer from the device behind %1</source>
        <translation>keine Antwort vom Gerät hinter %1</translation>
    </message>
    <message>
        <source>no answer from the device behind %1 at %2 bit/s</source>
        <translation>keine Antwort vom Gerät hinter %1 mit %2 bit/s</translation>
    </message>
    <message>
        <source>no answer from the device on %1 at %2 bit/s</source>
        <translation>keine Antwort vom Gerät an %1 mit %2 bit/s</translation>
    </message>
    <message>
        <source>the device server&apos;s line settings (rate, 8N1), that its port is raw TCP (not Telnet), its cable to the modem</source>
        <translation>die Leitungseinstellungen des Geräteservers (Rate, 8N1), ob sein Port rohes TCP ist (kein Telnet), sein Kabel zum Modem</translation>
    </message>
    <message>
        <source>the device server&apos;s cable to the modem, the baud rate</source>
        <translation>das Kabel des Geräteservers zum Modem, die Baudrate</translation>
    </message>
    <message>
        <source>the cable, the port, the baud rate</source>
        <translation>das Kabel, den Port, die Baudrate</translation>
    </message>
    <message>
        <source>HINT: %1 (%2 frames with CRC errors): check %3 and daddr=%4</source>
        <translation>HINWEIS: %1 (%2 Frames mit CRC-Fehlern): prüfen Sie %3 und daddr=%4</translation>
    </message>
    <message>
        <source>WARNING: FT_FINALIZE answered with [%1], not the value written [\01]</source>
        <translation>WARNUNG: FT_FINALIZE wurde mit [%1] beantwortet, nicht mit dem geschriebenen Wert [\01]</translation>
    </message>
    <message>
        <source>the port did not open</source>
        <translation>der Port ließ sich nicht öffnen</translation>
    </message>
    <message>
        <source>the user must belong to the group that owns the device (dialout on Debian; here &apos;%1&apos;): sudo usermod -aG %1 $USER, then log in again</source>
        <translation>der Benutzer muss der Gruppe angehören, der das Gerät gehört (unter Debian dialout; hier &apos;%1&apos;): sudo usermod -aG %1 $USER, dann neu anmelden</translation>
    </message>
    <message>
        <source>another program holds the port; end it (or let it finish) and try again</source>
        <translation>ein anderes Programm hält den Port; beenden Sie es (oder lassen Sie es fertig werden) und versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>no such device; the serial devices of this machine are listed by ls /dev/serial/by-id</source>
        <translation>kein solches Gerät; die seriellen Geräte dieses Rechners zeigt ls /dev/serial/by-id</translation>
    </message>
    <message>
        <source>this is no serial port</source>
        <translation>dies ist keine serielle Schnittstelle</translation>
    </message>
    <message>
        <source>nothing listens there; check the address, the port and that the device server runs</source>
        <translation>dort wartet niemand; prüfen Sie die Adresse, den Port und ob der Geräteserver läuft</translation>
    </message>
    <message>
        <source>check the address, the network and any firewall on the way</source>
        <translation>prüfen Sie die Adresse, das Netz und jede Firewall auf dem Weg</translation>
    </message>
    <message>
        <source>check the host name</source>
        <translation>prüfen Sie den Hostnamen</translation>
    </message>
    <message>
        <source>the server&apos;s port does not speak RFC 2217; a raw port is reached with tcp://</source>
        <translation>der Port des Servers spricht kein RFC 2217; ein roher Port wird mit tcp:// erreicht</translation>
    </message>
    <message>
        <source>the device hung up</source>
        <translation>das Gerät hat aufgelegt</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>der Server hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>sending failed: %1</source>
        <translation>Senden fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>the connection was given up</source>
        <translation>die Verbindung wurde aufgegeben</translation>
    </message>
    <message>
        <source>Connection lost on ComPort %1: %2</source>
        <translation>Verbindung an Port %1 verloren: %2</translation>
    </message>
    <message>
        <source>[Loading file for transfer...]</source>
        <translation>[Datei für die Übertragung wird geladen...]</translation>
    </message>
    <message>
        <source>[Initializing file blocks...]</source>
        <translation>[Dateiblöcke werden vorbereitet...]</translation>
    </message>
    <message>
        <source>[Sending initialization data...]</source>
        <translation>[Anfangsdaten werden gesendet...]</translation>
    </message>
    <message>
        <source>[Sending file blocks...]</source>
        <translation>[Dateiblöcke werden gesendet...]</translation>
    </message>
    <message>
        <source>[Re-sending missing file blocks...]</source>
        <translation>[Fehlende Dateiblöcke werden erneut gesendet...]</translation>
    </message>
    <message>
        <source>[Finalizing operation...]</source>
        <translation>[Vorgang wird abgeschlossen...]</translation>
    </message>
    <message>
        <source>[FINISHED]</source>
        <translation>[FERTIG]</translation>
    </message>
    <message>
        <source>The device on %1 answers in %2 ms: largest block size %3 bytes</source>
        <translation>Das Gerät an %1 antwortet in %2 ms: größte Blockgröße %3 Bytes</translation>
    </message>
    <message>
        <source>The device on %1 refused the question: error %2: %3</source>
        <translation>Das Gerät an %1 lehnte die Frage ab: Fehler %2: %3</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>The local modem on %1 sent the question on; the station at address %2, sub-unit %3 did not answer within %4 s</source>
        <translation>Das lokale Modem an %1 hat die Frage weitergegeben; die Station mit Adresse %2, Untereinheit %3 antwortete nicht innerhalb von %4 s</translation>
    </message>
    <message>
        <source>No answer from the device on %1</source>
        <translation>Keine Antwort vom Gerät an %1</translation>
    </message>
    <message>
        <source>WARNING: log file not written: %1</source>
        <translation>WARNUNG: Logdatei nicht geschrieben: %1</translation>
    </message>
</context>
<context>
    <name>TTrafficComposer</name>
    <message>
        <source>&quot;%1&quot; is no NMS ID (group.item, such as 2.1)</source>
        <translation>„%1“ ist keine NMS-ID (Gruppe.Element, etwa 2.1)</translation>
    </message>
    <message>
        <source>The value is not hex bytes (such as 00 05)</source>
        <translation>Der Wert besteht nicht aus Hex-Bytes (etwa 00 05)</translation>
    </message>
    <message>
        <source>The value has %1 bytes; at most %2 fit</source>
        <translation>Der Wert hat %1 Bytes; höchstens %2 passen</translation>
    </message>
    <message>
        <source>Compose a frame</source>
        <translation>Frame zusammenstellen</translation>
    </message>
    <message>
        <source>&amp;Command:</source>
        <translation>&amp;Befehl:</translation>
    </message>
    <message>
        <source>group.item, such as 2.1</source>
        <translation>Gruppe.Element, etwa 2.1</translation>
    </message>
    <message>
        <source>&amp;NMS ID:</source>
        <translation>&amp;NMS-ID:</translation>
    </message>
    <message>
        <source>hex bytes, such as 00 05</source>
        <translation>Hex-Bytes, etwa 00 05</translation>
    </message>
    <message>
        <source>&amp;Value:</source>
        <translation>&amp;Wert:</translation>
    </message>
    <message>
        <source>&amp;Source address:</source>
        <translation>&amp;Quelladresse:</translation>
    </message>
    <message>
        <source>&amp;Destination address:</source>
        <translation>&amp;Zieladresse:</translation>
    </message>
    <message>
        <source>S&amp;ub-unit:</source>
        <translation>&amp;Untereinheit:</translation>
    </message>
    <message>
        <source>&amp;Request ID:</source>
        <translation>&amp;Anfrage-ID:</translation>
    </message>
    <message>
        <source>The frame as it goes on the line:</source>
        <translation>Der Frame, wie er auf die Leitung geht:</translation>
    </message>
    <message>
        <source>S&amp;end…</source>
        <translation>S&amp;enden…</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>Not sent: %1</source>
        <translation>Nicht gesendet: %1</translation>
    </message>
    <message>
        <source>Send the frame</source>
        <translation>Frame senden</translation>
    </message>
    <message>
        <source>Send this %1 of %2 to address %3, sub-unit %4?</source>
        <translation>Dieses %1 von %2 an Adresse %3, Untereinheit %4 senden?</translation>
    </message>
    <message>
        <source>Not sent</source>
        <translation>Nicht gesendet</translation>
    </message>
    <message>
        <source>Sending…</source>
        <translation>Wird gesendet…</translation>
    </message>
    <message>
        <source>Frame status</source>
        <translation>Frame-Status</translation>
    </message>
</context>
<context>
    <name>TTrafficModel</name>
    <message>
        <source>CRC error</source>
        <translation>CRC-Fehler</translation>
    </message>
    <message>
        <source>decode failed: %1</source>
        <translation>Dekodierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>This frame failed its CRC</source>
        <translation>Die CRC dieses Frames stimmt nicht</translation>
    </message>
    <message>
        <source>Time (s)</source>
        <translation>Zeit (s)</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Richt.</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>NMS ID</source>
        <translation>NMS-ID</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Felder</translation>
    </message>
</context>
<context>
    <name>TValueEditDelegate</name>
    <message>
        <source>Choice</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Zahl</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>bytes in hex, such as 0A FF</source>
        <translation>Bytes hexadezimal, etwa 0A FF</translation>
    </message>
    <message>
        <source>Bytes in hexadecimal</source>
        <translation>Bytes hexadezimal</translation>
    </message>
</context>
<context>
    <name>TValueTableModel</name>
    <message>
        <source>NMS ID</source>
        <translation>NMS-ID</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Holds</source>
        <translation>Enthält</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Device value</source>
        <translation>Gerätewert</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>bytes (no definition)</source>
        <translation>Bytes (keine Definition)</translation>
    </message>
    <message>
        <source>one of %1</source>
        <translation>eine von %1</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>text, at most %1 characters</source>
        <translation>Text, höchstens %1 Zeichen</translation>
    </message>
    <message>
        <source>%1 (elements in hex)</source>
        <translation>%1 (Elemente hexadezimal)</translation>
    </message>
    <message>
        <source>%1, bytes in hex</source>
        <translation>%1, Bytes hexadezimal</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>nicht gelesen</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>changed here</source>
        <translation>hier geändert</translation>
    </message>
    <message>
        <source>written</source>
        <translation>geschrieben</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>not readable</source>
        <translation>nicht lesbar</translation>
    </message>
    <message>
        <source>not writable</source>
        <translation>nicht schreibbar</translation>
    </message>
    <message>
        <source>refused: %1</source>
        <translation>abgewiesen: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n element(s)</source>
        <translation>
            <numerusform>%n Element</numerusform>
            <numerusform>%n Elemente</numerusform>
        </translation>
    </message>
    <message>
        <source>Element %1</source>
        <translation>Element %1</translation>
    </message>
    <message>
        <source>Group %1</source>
        <translation>Gruppe %1</translation>
    </message>
    <message numerus="yes">
        <source>%n value(s)</source>
        <translation>
            <numerusform>%n Wert</numerusform>
            <numerusform>%n Werte</numerusform>
        </translation>
    </message>
    <message>
        <source>element %1: %2</source>
        <translation>Element %1: %2</translation>
    </message>
</context>
</TS>

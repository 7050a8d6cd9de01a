<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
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
        <source>Opening %1…</source>
        <translation>Öffne %1…</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Starte…</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Breche ab…</translation>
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
    <message>
        <source>Transfer running</source>
        <translation>Übertragung läuft</translation>
    </message>
    <message>
        <source>A file transfer is running. End it and close the studio?</source>
        <translation>Eine Dateiübertragung läuft. Beenden und das Studio schließen?</translation>
    </message>
</context>
</TS>

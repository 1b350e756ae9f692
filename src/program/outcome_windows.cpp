#include "program/outcome_windows.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/constants.h"

namespace program {
namespace {

constexpr std::size_t excerptCodePoints = 1200;

constexpr const char* timeLimitText =
    "Das Zeitlimit wurde erreicht. Die vollständige Entfernung ist noch offen. Starten Sie das "
    "Programm nach Abschluss des Updates oder nach einem regulären Neustart erneut.";
constexpr const char* quarantineText =
    "Es sind noch isolierte Programmdateien vorhanden. Starten Sie Windows regulär neu und führen "
    "Sie das Programm danach zur Kontrolle erneut aus.";
constexpr const char* unconfirmedText =
    "Die geprüften lokalen Ostrel-Komponenten sind entfernt. Die Geräteverwaltung hat die "
    "Entfernung noch nicht bestätigt.";
constexpr const char* failureText =
    "Entfernung noch nicht vollständig bestätigt. Schließen Sie offene Fenster und führen Sie das "
    "Programm nach einem regulären Neustart erneut aus.\n\n";
constexpr const char* successText =
    "Die geprüften lokalen Ostrel-Dienste, Programm- und Profildaten sind entfernt. Sie können "
    "dieses heruntergeladene Deinstallationsprogramm jetzt löschen.";

// The exit code a restart-requiring success has for deployment tools
// (ERROR_SUCCESS_REBOOT_REQUIRED).
constexpr int restartRequired = 3010;

}  // namespace

std::string outputExcerpt(const std::string& output, std::size_t limit) {
  auto codePoints = base::decodeUtf8Lossy(base::trimSpace(output));
  if (codePoints.size() > limit) codePoints.resize(limit);
  return base::encodeUtf8(codePoints);
}

Outcome decideOutcome(bool cancelled, const base::Result<std::uint32_t>& worker,
                      const std::string& output) {
  using platform::mbIconInformation;
  using platform::mbIconWarning;
  if (cancelled) return {timeLimitText, mbIconWarning, 1};
  std::optional<std::uint32_t> code;
  if (worker) code = *worker;
  if (code == 2u) return {std::nullopt, 0, 0};
  if (code == 5u) return {quarantineText, mbIconInformation, 5};
  if (code == 4u) return {std::string(base::trimSpace(output)), mbIconWarning, 4};
  if (code == 3u) return {unconfirmedText, mbIconInformation, 3};
  if (code != 0u) {
    return {std::string(failureText) + outputExcerpt(output, excerptCodePoints), mbIconWarning, 1};
  }
  return {successText, mbIconInformation, 0};
}

UnattendedOutcome decideUnattendedOutcome(bool cancelled,
                                          const base::Result<std::uint32_t>& worker) {
  if (cancelled) {
    return {"Ergebnis: Zeitlimit erreicht, die Entfernung ist noch offen (Exitcode 1).", 1};
  }
  std::optional<std::uint32_t> code;
  if (worker) code = *worker;
  if (code == 0u) return {"Ergebnis: Entfernung abgeschlossen (Exitcode 0).", 0};
  if (code == 5u) {
    return {
        "Ergebnis: Entfernung abgeschlossen, verschobene Dateien werden beim nächsten Neustart "
        "gelöscht (Exitcode 3010).",
        restartRequired};
  }
  if (code == 3u) {
    return {
        "Ergebnis: Lokal entfernt, die Geräteverwaltung hat die Entfernung noch nicht "
        "bestätigt (Exitcode 3).",
        3};
  }
  if (code == 4u) {
    return {"Ergebnis: Diebstahlschutz aktiv, nichts wurde entfernt (Exitcode 4).", 4};
  }
  // A worker that asked no one cannot have been declined: exit code 2 is a failure here too.
  return {"Ergebnis: Entfernung nicht vollständig (Exitcode 1).", 1};
}

}  // namespace program

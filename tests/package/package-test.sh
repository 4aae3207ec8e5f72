#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the install rules,
# unpacked into a scratch root, and run from there — the installed paths must
# work, not the build tree's. Arguments: the build directory, and where the
# screenshot of the installed program's first window goes.
set -euo pipefail
BUILD=$1
SHOTS=$2
W=$(mktemp -d "${TMPDIR:-/tmp}/norvex-package.XXXXXX")
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package.
cpack -G DEB -B "$W/cpack" --config "$BUILD/CPackConfig.cmake" >"$W/cpack.log" 2>&1 || { cat "$W/cpack.log"; fail "cpack"; }
DEB=$(ls "$W"/cpack/norvex_*.deb)
ROOT="$W/root"
dpkg -x "$DEB" "$ROOT"
for f in usr/bin/norvex usr/bin/norvex-batch usr/share/applications/norvex.desktop \
         usr/share/icons/hicolor/scalable/apps/norvex.svg usr/share/icons/hicolor/48x48/apps/norvex.png \
         usr/share/norvex/demo/Stammdaten/norvex.XML usr/share/norvex/start/Stammdaten/norvex.XML \
         usr/share/doc/norvex/copyright; do
  [ -e "$ROOT/$f" ] || fail "$f fehlt im Paket"
done
dpkg-deb -f "$DEB" Depends | grep -q 'libqt6core6' || fail "Abhängigkeiten nicht aus den Bibliotheken ermittelt"
if command -v lintian >/dev/null; then
  lintian --allow-root "$DEB" >"$W/lintian.log" 2>&1 || true
  if grep -q '^E:' "$W/lintian.log"; then cat "$W/lintian.log"; fail "lintian meldet Fehler"; fi
fi
BATCH="$ROOT/usr/bin/norvex-batch"
export HOME="$W/home"      # no program directory of the user's
mkdir -p "$HOME"
unset NORVEX_HOME

# Without a program directory: one message saying where one comes from.
set +e
"$BATCH" process >"$W/out" 2>"$W/err"; status=$?
set -e
[ $status -eq 2 ] || fail "ohne Programmverzeichnis: Status $status"
grep -q 'norvex-batch init' "$W/err" || { cat "$W/err"; fail "keine Erklärung ohne Programmverzeichnis"; }

# init: a clean program directory that starts; refused a second time.
"$BATCH" init "$W/firma" >"$W/out"
grep -q 'EINR_IK' "$W/out" || fail "init sagt nicht, was zuerst einzutragen ist"
[ -z "$(ls -A "$W/firma/import" 2>/dev/null)" ] || fail "init legt Rechnungen an"
set +e
"$BATCH" init "$W/firma" >"$W/out" 2>"$W/err"; status=$?
set -e
[ $status -eq 2 ] && grep -q 'nicht leer' "$W/err" || fail "init in ein volles Verzeichnis nicht verweigert"
"$BATCH" --home "$W/firma" process >"$W/out" || fail "process auf dem neuen Programmverzeichnis"
grep -q 'Startup beendet.' "$W/out" || fail "Start des neuen Programmverzeichnisses"

# The installed demo, copied: four invoices billed, one faulty (status 1).
cp -r "$ROOT/usr/share/norvex/demo" "$W/demo"
chmod -R u+w "$W/demo"
set +e
"$BATCH" --home "$W/demo" process >"$W/out" 2>"$W/err"; status=$?
set -e
[ $status -eq 1 ] || { cat "$W/out" "$W/err"; fail "process auf der Demo: Status $status"; }
ls "$W/demo/ArchivA" | grep -q '\.AUF$' || fail "keine Auftragsdatei geschrieben"
[ -e "$W/demo/import/FEHLERR2024-0004.xml" ] || fail "fehlerhafte Rechnung nicht markiert"

# The installed window on the demo, under Xvfb: its first window, looked at.
for n in $(seq 90 140); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  sleep 1
  if kill -0 "$XVFB_PID" 2>/dev/null; then export DISPLAY=":$n"; break; fi
  XVFB_PID=""
done
[ -n "$XVFB_PID" ] || fail "kein Xvfb"
cp -r "$ROOT/usr/share/norvex/demo" "$W/demo2"
chmod -R u+w "$W/demo2"
NORVEX_HOME="$W/demo2" QT_QPA_PLATFORM=xcb "$ROOT/usr/bin/norvex" >"$W/app.log" 2>&1 &
APP_PID=$!
WIN=$(timeout 60 xdotool search --sync --onlyvisible --name '^Norvex$' | head -1) || { cat "$W/app.log"; fail "kein Fenster"; }
sleep 2   # start-up fills the tabs after the window shows
mkdir -p "$SHOTS"
import -window root "$SHOTS/installed-norvex.png"
# ends as on logging out: the window closes in order and writes its log
kill -TERM "$APP_PID"
for i in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.2; done
kill -0 "$APP_PID" 2>/dev/null && fail "Programm endet nicht"
wait "$APP_PID" || true
APP_PID=""
grep -q 'Startup beendet.' "$W"/demo2/Logs/*.log || { cat "$W/app.log"; fail "Programm nicht gestartet"; }
echo "package test passed: $DEB"

#!/usr/bin/env bash
# The main job: builds the engine and the sample product in examples/notes,
# then, under Wine:
#   1. runs its setup through the wizard, driven by qvdriver on an X display,
#      saving a screenshot of every page into build/demo/shots/, and removes it
#      again through the Maintenance page of its uninstall entry;
#   2. runs it silently (/s) in a second prefix and removes it silently through
#      the uninstall entry's command;
# and lists the install folder, the registry key, the shortcut and the
# uninstall entry before, in between and after, so one sees what the engine
# changed and that it left nothing behind.
#
#   --update-docs   also copy the screenshots into docs/ (docs/wizard-*.png)
#   --silent-only   skip the windowed run
#   --no-build      use what build/x64 already holds
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

update_docs=0 windowed=1 build=1
for arg in "$@"; do
  case "$arg" in
    --update-docs) update_docs=1 ;;
    --silent-only) windowed=0 ;;
    --no-build) build=0 ;;
    *) echo "usage: bash tools/demo.sh [--update-docs] [--silent-only] [--no-build]" >&2; exit 2 ;;
  esac
done

((build)) && bash tools/build.sh

out="$root/build/x64/out"
demo="$root/build/demo"
shots="$demo/shots"
rm -rf "$demo"
mkdir -p "$shots"
export WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="mscoree,mshtml="

# Windows need a display; a private Xvfb when none is given.
xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
  export DISPLAY="${QV_DEMO_DISPLAY:-:$((80 + RANDOM % 9))}"
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
fi
# Windowed and silent runs keep apart: Wine's desktop keeps the graphics
# driver of the first process in a prefix (docs: WINE.md).
gui_prefix="$root/build/demo-prefix-gui"
silent_prefix="$root/build/demo-prefix"
cleanup() {
  for p in "$gui_prefix" "$silent_prefix"; do WINEPREFIX="$p" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; done
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

product="Velmora Notes"
key='HKLM\SOFTWARE\Velmora\Notes'
menu_folder='ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora Notes'

echo "== building the sample product from examples/notes/notes.qvs"
"$root/tools/wine-run" "$out/qvbuild.exe" build "Z:$root/examples/notes/notes.qvs" -o "Z:$demo/notes-setup"
ls -l "$demo/notes-setup"
echo
echo "== one of the default wizard pages it uses, as the builder reads it"
"$root/tools/wine-run" "$out/qvbuild.exe" dialog "Z:$out/wizard/License.dfm"

# What the product puts on a machine, in the prefix $WINEPREFIX.
show() {
  echo "-- $1"
  local target="$WINEPREFIX/drive_c/Program Files/$product"
  if [[ -d "$target" ]]; then
    (cd "$target" && find . -type f | sort | sed 's|^\./||; s|/|\\|g' | sed "s|^|   C:\\\\Program Files\\\\$product\\\\|")
  else
    echo "   C:\\Program Files\\$product: (none)"
  fi
  local values
  values="$(/usr/lib/wine/wine64 reg query "$key" 2>/dev/null | tr -d '\r' | grep REG_ || true)"
  echo "   $key: ${values:+$'\n'}${values:-(none)}"
  if [[ -d "$WINEPREFIX/drive_c/$menu_folder" ]]; then
    (cd "$WINEPREFIX/drive_c/$menu_folder" && ls | sed "s|^|   Start menu: |")
  else
    echo "   Start menu: (none)"
  fi
  local entry
  entry="$(uninstall_command)"
  echo "   uninstall entry: ${entry:-(none)}"
}

# The uninstall entry's command, per machine or per user.
uninstall_command() {
  local hive
  for hive in HKLM HKCU; do
    /usr/lib/wine/wine64 reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" \
      /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' && return 0
  done
  return 0
}

# Runs the uninstall entry's command with extra switches in front.
run_uninstall() {
  local command exe args
  command="$(uninstall_command)"
  if [[ -z "$command" ]]; then
    echo "no uninstall entry" >&2
    return 1
  fi
  exe="${command#\"}"; exe="${exe%%\"*}"
  args="${command#\"$exe\"}"
  # shellcheck disable=SC2086 # the entry's arguments are words
  /usr/lib/wine/wine64 "$exe" "$@" $args
}

# The wizard is driven from outside, as a user would, by qvdriver. Every page
# has the same caption, so a page counts as shown once one of its own controls
# is listed (one line per control: class, id, state, rectangle, "text", content).
win="$product Setup"
drv() { "$root/tools/wine-run" "$out/qvdriver.exe" "$@"; }
controls() { drv list "$win" 2>/dev/null | tr -d '\r' || true; }
# await <what> <extended regex> [seconds]: polls until a control line matches.
await() {
  local deadline=$((SECONDS + ${3:-30}))
  until controls | grep -qE -- "$2"; do
    if ((SECONDS >= deadline)); then
      echo "   no $1 within ${3:-30} s; the wizard shows:" >&2
      controls | sed 's/^/     /' >&2
      return 1
    fi
    sleep 0.2
  done
}
shot() {
  drv shot "$win" "Z:$shots/wizard-$1.png" >/dev/null
  echo "   saved build/demo/shots/wizard-$1.png"
}
click() { drv click "$win" "$1" >/dev/null; }

driven_run() {
  export WINEPREFIX="$gui_prefix"
  bash tools/wine-prefix.sh "$WINEPREFIX" >/dev/null
  # A virtual desktop: Wine then draws the window frames and captions itself,
  # as Windows would, where a bare X display without a window manager has none.
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true  # the desktop comes up with the next process
  setsid /usr/lib/wine/wineserver64 -p >/dev/null 2>&1 &
  echo
  echo "== run 1: through the wizard (display $DISPLAY, prefix build/demo-prefix-gui)"
  show "before"
  # No slide between pages, so every screenshot shows one page.
  /usr/lib/wine/wine64 "$demo/notes-setup/notes.exe" FX=NONE "DEMO_HOLD_FILE=Z:$demo/hold.txt" &
  setup_pid=$!
  await "Welcome page" "\"Welcome to the $product Setup Wizard\"" 60
  shot welcome
  click "Next >"
  await "License page" '^Edit.*"VELMORA NOTES - LICENSE AGREEMENT'
  shot license
  # The accept box stays disabled until the licence was scrolled to its end
  # (the memo has the focus; each Page Down scrolls it).
  for _ in 1 2 3 4 5 6 7 8; do
    controls | grep -qE '^Button.*enabled.*"I &accept' && break
    drv key "$win" PageDown >/dev/null
    sleep 0.2
  done
  await "enabled accept box" '^Button.*enabled.*unchecked.*"I &accept' 5
  drv check "$win" "I accept the terms in the license agreement" on >/dev/null
  await "enabled Next button" $'^Button\t#[0-9]+\tenabled.*"&Next >"' 5
  shot license-accepted
  click "Next >"
  await "Destination page with its folder" "^Edit.*\"C:\\\\Program Files\\\\$product"
  await "disk space figures" $'^Static.*"[0-9.,]+ ?[KMGT]?B' 5
  shot destination
  click "Next >"
  await "Components page with its features" '^SysTreeView32.*Program files.*Templates'
  shot components
  click "Next >"
  await "Ready page" '"&Install"'
  shot ready
  # The sample holds its Progress page while this file reads "hold" (notes.qvs).
  echo hold >"$demo/hold.txt"
  click "Install"
  await "Progress page" '"Setting up '"$product"'"'
  shot progress
  rm -f "$demo/hold.txt"
  await "Finish page" '"&Finish"' 60
  shot finish
  click "Finish"
  wait "$setup_pid" && echo "   the setup ended with exit code 0" || echo "   the setup ended with exit code $?"
  show "after the wizard's installation"

  echo
  echo "== run 1: removing it through its uninstall entry (Maintenance page, Remove chosen)"
  run_uninstall FX=NONE &
  setup_pid=$!
  await "Maintenance page with Remove chosen" $'\tchecked\t.*"&Remove"' 60
  shot maintenance
  click "Next >"
  await "Finish page" '"&Finish"' 60
  shot finish-removed
  click "Finish"
  wait "$setup_pid" && echo "   the uninstall ended with exit code 0" || echo "   the uninstall ended with exit code $?"
  show "after the uninstall"
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
}

if ((windowed)) && [[ -f "$out/qvdriver.exe" ]]; then
  # A page that does not come up stops this run only; the silent run follows.
  set +e
  (set -e; driven_run)
  driven=$?
  set -e
  if ((driven != 0)); then
    echo "== run 1 stopped early (exit code $driven); screenshots so far are in build/demo/shots/"
    WINEPREFIX="$gui_prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  elif ((update_docs)); then
    cp "$shots"/wizard-*.png "$root/docs/"
    echo "   copied the screenshots into docs/"
  fi
elif ((windowed)); then
  echo
  echo "== run 1 skipped: $out/qvdriver.exe is not built"
fi

export WINEPREFIX="$silent_prefix"
bash tools/wine-prefix.sh "$WINEPREFIX" >/dev/null
setsid /usr/lib/wine/wineserver64 -p >/dev/null 2>&1 &
echo
echo "== run 2: silently (/s), prefix build/demo-prefix"
show "before"
set +e
/usr/lib/wine/wine64 "$demo/notes-setup/notes.exe" /s "/l=Z:$demo/install-trace.log"
code=$?
set -e
echo "   exit code: $code"
show "after the silent installation"
echo
echo "== run 2: removing it silently with the uninstall entry's command"
set +e
run_uninstall /s "/l=Z:$demo/uninstall-trace.log"
code=$?
set -e
echo "   exit code: $code"
show "after the uninstall"
echo
echo "The trace logs of run 2 are build/demo/install-trace.log and build/demo/uninstall-trace.log (UTF-16)."

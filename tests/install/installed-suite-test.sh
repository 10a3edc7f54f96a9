#!/usr/bin/env bash
# installed-suite-test.sh CASE BUILD_DIR SOURCE_DIR: installs the build into a staging root
# (DESTDIR, prefix /usr) and checks it as an operator meets it.
#   Layout      what is installed where: the programs and tools in bin, the data read-only in share,
#               nothing of the tests or benchmarks (none of their files, whatever its name), valid
#               menu entries with their icons, the example installation file owner- and
#               group-readable only
#   FirstStart  each program started from its menu entry's command in a fresh home, outside any
#               working folder: it prepares the user's folder for it (Tarsino's sample audit files
#               the demo ones, no test file) and runs until ended; a second start, and a new version,
#               leave what the user changed or deleted, keep a language the site added to the index,
#               and give what the new version ships once; a program started in a working folder
#               stays there
set -euo pipefail
case_name="$1" build="$2" source="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/suite-install.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
stage="$scratch/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
usr="$stage/usr"

layout() {
  local expected="auditdump auditimport auditmove kestrix kestrix_templates morvello morvellodemo progsim tarsino"
  local found
  found="$(cd "$usr/bin" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
  [ "$found" = "$expected" ] || fail "bin holds '$found', not '$expected'"
  # Nothing of the tests or benchmarks, and no file any user may write.
  local stray
  stray="$(cd "$stage" && find . \( -name 'test_*' -o -name 'bench_*' -o -name '*gtest*' -o -path '*fixtures*' \) -print)"
  [ -z "$stray" ] || fail "tests or benchmarks installed: $stray"
  # No file of the tests under another name either (test files once were the users' samples).
  local sums
  sums="$(find "$source/tests" -type f -exec md5sum {} + | cut -d' ' -f1 | sort -u)"
  stray="$(find "$stage" -type f -exec md5sum {} + | while read -r sum file; do
             if grep -qx "$sum" <<<"$sums"; then echo "$file"; fi
           done)"
  [ -z "$stray" ] || fail "files of the tests installed: $stray"
  stray="$(find "$stage" -perm /022 ! -type l -print)"
  [ -z "$stray" ] || fail "writable by group or others: $stray"
  # The programs' data as the source has it; the installation file apart, in the configuration folder.
  local program
  for program in kestrix tarsino morvello morvello-demo; do
    diff -r -x Install.ini "$source/data/$program" "$usr/share/vending-suite/data/$program" >&2 ||
      fail "share/vending-suite/data/$program differs from data/$program"
  done
  [ ! -e "$usr/share/vending-suite/data/kestrix/Install.ini" ] || fail "Install.ini installed among the shared data"
  cmp "$source/data/kestrix/Install.ini" "$stage/etc/vending-suite/Install.ini" || fail "no /etc/vending-suite/Install.ini"
  [ "$(stat -c %a "$stage/etc/vending-suite/Install.ini")" = 640 ] || fail "Install.ini is not mode 640"
  # Menu entries: valid, Italian and English, their command installed, their icon too.
  for program in kestrix tarsino morvello; do
    local entry="$usr/share/applications/$program.desktop"
    desktop-file-validate "$entry" || fail "$entry is not valid"
    grep -q '^GenericName\[it\]=' "$entry" && grep -q '^Comment\[it\]=' "$entry" &&
      grep -q '^Comment=' "$entry" || fail "$entry lacks its Italian or English texts"
    [ -x "$usr/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")" ] || fail "$entry starts no installed program"
    [ -f "$usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg" ] || fail "$entry has no icon"
  done
  echo "layout: ok"
}

# Waits (for a hang only) until every named file exists below the folder, while the process runs.
wait_for_files() {
  local pid="$1" folder="$2"
  shift 2
  local file
  for _ in $(seq 3000); do
    local all=1
    for file in "$@"; do [ -e "$folder/$file" ] || all=0; done
    [ "$all" -eq 1 ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $folder held $*"
    sleep 0.1
  done
  fail "$folder never held $*"
}

# start PROGRAM HOME FOLDER_TO_START_IN: the menu entry's command, as the desktop runs it.
start() {
  local program="$1" home="$2" in="$3" command
  command="$(sed -n 's/^Exec=//p' "$usr/share/applications/$program.desktop")"
  mkdir -p "$home" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  (cd "$in" && exec env -u XDG_DATA_HOME -u SUITE_BUILD_DIR HOME="$home" XDG_RUNTIME_DIR="$scratch/runtime" \
     PATH="$usr/bin:$PATH" $command >"$home/output.txt" 2>&1) &
  started=$!
  pids+=("$started")
}

# Ends the program as a session's end does (SIGTERM) and checks that it ended by it, nothing else.
end() {
  local pid="$1" status=0
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
  kill -TERM "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq 143 ] || fail "the program ended with status $status, not by SIGTERM"
}

# The files that show each program's folder prepared, and the program past its start.
marks() {
  case "$1" in
    kestrix) echo "Data/Kestr.lng KeyDesc/User1.txt Template/User1.US1 Kestrix.ini Install.ini .kestrix.lock AuditHist" ;;
    tarsino) echo "data/Tarsino.lng data/tarsino_it.msg Audit/audit_1006.txt" ;;
    morvello) echo "data/Morvello.lng AuditEstesa.mdb Init/Demo.ini Morvelo.ini" ;;
  esac
}

first_start() {
  local program
  for program in kestrix tarsino morvello; do
    local home="$scratch/home-$program" folder
    folder="$home/.local/share/$program"
    # shellcheck disable=SC2046
    start "$program" "$home" / && wait_for_files "$started" "$folder" $(marks "$program")
    # The folder of a running Kestrix is left as it is by another start's preparation (that start
    # is refused by the program).
    if [ "$program" = kestrix ]; then
      rm "$folder/KeyDesc/User1.txt"
      "$usr/lib/vending-suite/prepare-workdir" kestrix "$folder" || fail "preparing a folder in use failed"
      [ ! -e "$folder/KeyDesc/User1.txt" ] || fail "the folder of a running Kestrix was prepared again"
    fi
    end "$started"
    [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not private to its user"
    # Kestrix reads the installation's values from the system's configuration folder.
    if [ "$program" = kestrix ]; then
      [ "$(readlink "$folder/Install.ini")" = "$stage/etc/vending-suite/Install.ini" ] ||
        fail "$folder/Install.ini does not lead to the installation file"
    fi
    # Tarsino's samples are the demo audit files meant for users, and nothing else.
    if [ "$program" = tarsino ]; then
      [ "$(cd "$folder/Audit" && ls | tr '\n' ' ')" = "$(cd "$source/data/morvello-demo" && ls ./*.txt | sed 's|^\./||' | tr '\n' ' ')" ] ||
        fail "Tarsino's samples are $(ls "$folder/Audit" | tr '\n' ' ')"
    fi
    # A second start, here of a new version that ships one more file of the user's kind, leaves
    # what the user changed or deleted and gives the new file once; the program's texts and key
    # descriptions are brought up to date, and a language the site added to the index is kept.
    local changed deleted shipped new
    case "$program" in
      kestrix) changed="Template/User1.US1" deleted="Template/User2.US2" shipped="$usr/share/vending-suite/data/kestrix"
               new="Template/Another.US1" ;;
      tarsino) changed="Audit/audit_1001.txt" deleted="Audit/audit_1002.txt" shipped="" new="" ;;
      morvello) changed="Init/Demo.ini" deleted="AuditEstesa.mdb" shipped="" new="" ;;
    esac
    local demo_size
    demo_size="$(stat -c %s "$folder/$deleted")"
    echo "changed by the user" >"$folder/$changed"
    rm "$folder/$deleted"
    if [ "$program" = kestrix ]; then
      echo "an older version's" >"$folder/KeyDesc/User1.txt"
      rm "$folder/.kestrix.lock" "$folder/AuditHist" "$folder/Data/Kestr_ita.txt" -r
      printf 'Italiano,English,Deutsch\r\nKestr_ita.txt\r\nKestr_eng.txt\r\nKestr_deu.txt\r\n' >"$folder/Data/Kestr.lng"
      cp "$folder/Data/Kestr_eng.txt" "$folder/Data/Kestr_deu.txt"
      chmod u+w "$shipped/Template"
      cp "$shipped/Template/User1.US1" "$shipped/$new"
    else
      rm "$folder/$(marks "$program" | cut -d' ' -f1)"
    fi
    start "$program" "$home" "$home"
    # shellcheck disable=SC2046
    wait_for_files "$started" "$folder" $(marks "$program")
    end "$started"
    [ "$(cat "$folder/$changed")" = "changed by the user" ] || fail "a second start overwrote $folder/$changed"
    case "$program" in
      morvello) [ "$(stat -c %s "$folder/$deleted")" -lt "$demo_size" ] || fail "the demo database came back" ;;
      *) [ ! -e "$folder/$deleted" ] || fail "a second start brought back $folder/$deleted" ;;
    esac
    if [ "$program" = kestrix ]; then
      cmp "$source/data/kestrix/KeyDesc/User1.txt" "$folder/KeyDesc/User1.txt" || fail "the key descriptions were not brought up to date"
      cmp "$source/data/kestrix/Data/Kestr_ita.txt" "$folder/Data/Kestr_ita.txt" || fail "a message file was not brought back"
      cmp "$shipped/$new" "$folder/$new" || fail "the new version's $new was not given"
      [ "$(cat "$folder/Data/Kestr.lng")" = $'Italiano,English,Deutsch\r\nKestr_ita.txt\r\nKestr_eng.txt\r\nKestr_deu.txt\r' ] ||
        fail "the site's language left the index: $(cat -A "$folder/Data/Kestr.lng")"
      [ -e "$folder/Data/Kestr_deu.txt" ] || fail "the site's language file is gone"
      # Deleted, the new file is not given again either.
      rm "$folder/$new" "$folder/.kestrix.lock"
      "$usr/lib/vending-suite/prepare-workdir" kestrix "$folder"
      [ ! -e "$folder/$new" ] || fail "$new was given again"
      rm "$shipped/$new"
    fi
  done
  # A folder an earlier version prepared, which kept no record of what it gave: what the user
  # deleted stays deleted, the tests' files it gave as samples go (one the user changed stays), and
  # the demo samples come.
  local old="$scratch/old"
  mkdir -p "$old/kestrix/Data" "$old/tarsino/data" "$old/tarsino/Audit"
  cp "$source/data/kestrix/Data/Kestr.lng" "$old/kestrix/Data/"
  cp "$source/data/tarsino/Tarsino.lng" "$old/tarsino/data/"
  cp "$source/tests/fixtures/tarsino/Audit/sample.txt" "$source/tests/fixtures/audit/read-ends.dex" "$old/tarsino/Audit/"
  echo "the user's" >>"$old/tarsino/Audit/read-ends.dex"
  "$usr/lib/vending-suite/prepare-workdir" kestrix "$old/kestrix"
  "$usr/lib/vending-suite/prepare-workdir" tarsino "$old/tarsino"
  [ ! -e "$old/kestrix/Template/User1.US1" ] && [ ! -e "$old/kestrix/Kestrix.ini" ] ||
    fail "what the user deleted under an earlier version came back"
  [ -e "$old/kestrix/KeyDesc/User1.txt" ] || fail "an earlier version's folder did not get the key descriptions"
  local expected
  expected="$(cd "$source/data/morvello-demo" && ls ./*.txt | sed 's|^\./||' | tr '\n' ' ')read-ends.dex "
  [ "$(cd "$old/tarsino/Audit" && ls | tr '\n' ' ')" = "$expected" ] ||
    fail "an earlier version's samples became $(ls "$old/tarsino/Audit" | tr '\n' ' '), not $expected"

  # Started in a working folder of its own, a program works there and makes no other (Kestrix
  # takes its lock after it has chosen its folder).
  local home="$scratch/home-given" work="$scratch/given"
  "$source/scripts/prepare-workdir" kestrix "$work"
  rm "$work/KeyDesc/User1.txt"
  start kestrix "$home" "$work"
  wait_for_files "$started" "$work" .kestrix.lock AuditHist
  end "$started"
  [ ! -e "$home/.local/share/kestrix" ] || fail "a program started in its working folder made another"
  [ ! -e "$work/KeyDesc/User1.txt" ] || fail "a program started in its working folder prepared it"
  echo "first start: ok"
}

case "$case_name" in
  Layout) layout ;;
  FirstStart) first_start ;;
  *) fail "unknown case $case_name" ;;
esac

# Sourced by scripts/run and scripts/progsim-session: the port setting of a Kestrix working
# folder, [Settings] DriverName of "$work/Kestrix.ini" ($work set by the caller).

# Sets (or, with an empty value, keeps) [Settings] DriverName of the settings file.
set_driver() {
  local value="$1" ini="$work/Kestrix.ini"
  [ -e "$ini" ] || printf '' > "$ini"
  awk -v value="$value" '
    BEGIN { done = 0; insection = 0 }
    { line = $0; sub(/\r$/, "", line) }
    line ~ /^\[/ {
      if (insection && !done) { printf "DriverName=%s\r\n", value; done = 1 }
      insection = (tolower(line) == "[settings]")
    }
    insection && tolower(line) ~ /^drivername=/ { if (!done) printf "DriverName=%s\r\n", value; done = 1; next }
    { print }
    END {
      if (!done) {
        if (!insection) printf "[Settings]\r\n"
        printf "DriverName=%s\r\n", value
      }
    }' "$ini" > "$ini.new" && mv "$ini.new" "$ini"
}
current_driver() {
  awk '{ line = $0; sub(/\r$/, "", line) }
       line ~ /^\[/ { insection = (tolower(line) == "[settings]") }
       insection && tolower(line) ~ /^drivername=/ { sub(/^[^=]*=/, "", line); print line; exit }' \
    "$work/Kestrix.ini" 2>/dev/null || true
}

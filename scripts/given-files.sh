# Sourced by scripts/prepare-workdir and scripts/prepare-PROGRAM: the record of what the preparation
# has given a working folder of the user's (templates, sample audit files, the demo database, its
# report window, the first settings). Each such file is given once: one the user has deleted since
# is not given again, by a later start or by a new version, and a file a new version ships is given
# once too. The program's own files (language and message files, key descriptions) are not in it:
# they are brought up to date at every preparation.
#   given_start WORKDIR     the folder's record (.prepared-files), made when missing
#   given REL               true when the file REL of the folder was given once already
#   give_note REL           notes REL as given
#   give_file SOURCE REL    copies SOURCE to REL unless given once already or present, and notes it
given_record=""

given_start() {
  given_record="$1/.prepared-files"
  if [ ! -e "$given_record" ]; then
    printf '# Files given to this folder once, one a line: one deleted since is not given again.\n' \
      >"$given_record"
  fi
}

given() {
  grep -Fxq -- "$1" "$given_record"
}

give_note() {
  given "$1" || printf '%s\n' "$1" >>"$given_record"
}

give_file() {
  local source="$1" rel="$2" target
  target="$(dirname "$given_record")/$2"
  given "$rel" && return 0
  if [ ! -e "$target" ] && [ ! -L "$target" ]; then
    mkdir -p "$(dirname "$target")"
    # Whole or not at all: a preparation cut short leaves no half file to be taken as given.
    cp "$source" "$target.preparing"
    mv -f "$target.preparing" "$target"
  fi
  give_note "$rel"
}

# merge_language_index SHIPPED USERS: brings the language index USERS up to date with the shipped
# one, keeping the languages it lists that the program does not ship (a language a site added):
# the languages in the user's order, each shipped one with its shipped name, then those newly
# shipped. An index of the first line's names and, one a line after it, their files (CR LF).
merge_language_index() {
  local shipped="$1" users="$2"
  if [ ! -s "$users" ]; then
    cp "$shipped" "$users"
    return 0
  fi
  LC_ALL=C awk -v users="$users" '
    function readIndex(path, names, files,    line, n, count, i, parts, k) {
      n = 0; count = 0
      while ((getline line < path) > 0) {
        sub(/\r$/, "", line)
        if (n == 0) {
          k = split(line, parts, ",")
          for (i = 1; i <= k; ++i)
            if (parts[i] != "") names[++count] = parts[i]
        } else if (n <= count) {
          files[n] = line
        }
        ++n
      }
      close(path)
      # A name without its file line is no language that can be loaded.
      return n - 1 < count ? n - 1 : count
    }
    BEGIN {
      shippedCount = readIndex(ARGV[1], shippedName, shippedFile)
      userCount = readIndex(users, userName, userFile)
      count = 0
      for (i = 1; i <= userCount; ++i) {
        name = userName[i]
        for (j = 1; j <= shippedCount; ++j)
          if (tolower(shippedFile[j]) == tolower(userFile[i])) { name = shippedName[j]; seen[j] = 1 }
        outName[++count] = name; outFile[count] = userFile[i]
      }
      for (j = 1; j <= shippedCount; ++j)
        if (!seen[j]) { outName[++count] = shippedName[j]; outFile[count] = shippedFile[j] }
      line = ""
      for (i = 1; i <= count; ++i) line = line (i > 1 ? "," : "") outName[i]
      printf "%s\r\n", line
      for (i = 1; i <= count; ++i) printf "%s\r\n", outFile[i]
      exit
    }' "$shipped" >"$users.preparing"
  if cmp -s "$users.preparing" "$users"; then
    rm -f "$users.preparing"
  else
    mv -f "$users.preparing" "$users"
  fi
}

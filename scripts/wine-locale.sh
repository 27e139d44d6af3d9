# Sourced (sh or bash): wine_locale LOCALE DIR sets LC_ALL, from which Wine
# takes each process's ANSI code page (ru_RU.UTF-8: 1251, en_US.UTF-8: 1252).
# A glibc locale the machine lacks is made in DIR: without one Wine cannot name
# Unix files in Russian.
wine_locale() {
  _name=${1%.UTF-8}
  if ! locale -a 2>/dev/null | grep -qix "$_name.utf-\?8"; then
    export LOCPATH="$2"
    if [ ! -d "$2/$1" ]; then
      mkdir -p "$2"
      localedef -i "$_name" -f UTF-8 "$2/$1" || { echo "no $1 locale (localedef)" >&2; return 1; }
    fi
  fi
  export LC_ALL="$1" 2>/dev/null
}

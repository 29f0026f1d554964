#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/package.sh from the
# build tree, unpacked with dpkg-deb -x into a temporary root, and the
# unpacked programs run against the test Dovecot with the user's settings in
# a temporary XDG_CONFIG_HOME.
#
#   test_package.sh SOURCE_DIR BUILD_DIR VERSION
# needs TOVIK_DOVECOT_STATE (the CTest fixture's state directory).
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what actual expected
  [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the package ------------------------------------------------------------
deb=$(BUILD_DIR=$build_dir OUT_DIR=$work/out bash "$source_dir/scripts/package.sh" | tail -n 1)
[[ -f $deb ]] || { echo "FAIL: package.sh made no package" >&2; exit 1; }
expect_eq "file name" "$(basename "$deb")" "tovik_${version}_$(dpkg --print-architecture).deb"
expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" "tovik"
expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq "Section" "$(dpkg-deb -f "$deb" Section)" "mail"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libssl3; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Description | wc -l) -gt 3 ]] || fail "no long description"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in bin/tovik bin/tovik-cli share/applications/tovik.desktop \
  share/icons/hicolor/scalable/apps/tovik.svg share/icons/hicolor/48x48/apps/tovik.png \
  share/metainfo/org.tovik.tovik.metainfo.xml share/man/man1/tovik.1.gz share/man/man1/tovik-cli.1.gz \
  share/doc/tovik/README.md share/doc/tovik/tovik.ini.example share/doc/tovik/copyright \
  share/doc/tovik/changelog.gz; do
  [[ -s $root/usr/$file ]] || fail "missing /usr/$file"
done
# Nothing but the programs and their data: no tests, benchmarks or fuzz targets.
expect_eq "programs" "$(ls "$root/usr/bin" | tr '\n' ' ')" "tovik tovik-cli "
expect_eq "top directories" "$(ls "$root")" "usr"
expect_eq "48x48 icon" "$(file -b "$root/usr/share/icons/hicolor/48x48/apps/tovik.png" | cut -d, -f1-2)" \
  "PNG image data, 48 x 48"

appstreamcli validate --no-net "$root/usr/share/metainfo/org.tovik.tovik.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
desktop-file-validate "$root/usr/share/applications/tovik.desktop" >"$work/desktop.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.log")"
desktop=$root/usr/share/applications/tovik.desktop
for line in 'Exec=tovik' 'Icon=tovik' 'Categories=Network;Email;'; do
  grep -qxF "$line" "$desktop" || fail "tovik.desktop lacks $line"
done
grep -q '^Name\[ja\]=' "$desktop" || fail "tovik.desktop has no Japanese Name"
grep -q '^Comment\[ja\]=' "$desktop" || fail "tovik.desktop has no Japanese Comment"
# The licence, the same in the package and in the metadata.
expect_eq "licence" "$(grep -m 1 '^License:' "$root/usr/share/doc/tovik/copyright")" "License: Expat"
grep -qF '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.tovik.tovik.metainfo.xml" ||
  fail "AppStream metadata names no MIT project_license"

# --- the unpacked programs, with the user's own settings ----------------------
# shellcheck disable=SC1091
source "$TOVIK_DOVECOT_STATE/env"
user=package-$$-$RANDOM
maildir=$TOVIK_DOVECOT_MAILROOT/$user/Maildir
mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
cp "$source_dir/scripts/sample-mail/01-welcome.eml" "$maildir/new/1000000001.M1P$$.pkg"
cp "$source_dir/scripts/sample-mail/04-attachment.eml" "$maildir/new/1000000002.M2P$$.pkg"
chown -R "$(stat -c '%u:%g' "$TOVIK_DOVECOT_MAILROOT")" "$TOVIK_DOVECOT_MAILROOT/$user"

export HOME=$work/home
export XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tovik"
ini=$XDG_CONFIG_HOME/tovik/tovik.ini
printf '[SetInfo]\r\ncount=1\r\nhost1=pkg\r\n\r\n[pkg]\r\nhost_pop=127.0.0.1\r\nid=%s\r\npasswd=pass\r\nport=%s\r\n' \
  "$user" "$TOVIK_DOVECOT_PORT" >"$ini"
chmod 600 "$ini"
cli=$root/usr/bin/tovik-cli
cd "$work"

"$cli" --help >"$work/help.out" || fail "tovik-cli --help failed"
expect_eq "help" "$(head -n 1 "$work/help.out")" "Usage: tovik-cli COMMAND [OPTIONS]"
expect_eq "cli version" "$("$cli" --version)" "tovik-cli $version"
# The window program answers these without any display.
expect_eq "version" "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tovik" --version 2>&1)" \
  "tovik $version"

"$cli" accounts >"$work/accounts.out" 2>"$work/accounts.err" || fail "tovik-cli accounts failed"
expect_eq "accounts" "$(cat "$work/accounts.out")" "1	pkg	127.0.0.1	$user"
download_dir=$(xdg-user-dir DOWNLOAD)
[[ $download_dir == "$HOME" ]] && download_dir=$HOME/Downloads
expect_eq "accounts places" "$(cat "$work/accounts.err")" \
  "settings file: $ini
attachment directory: $download_dir/tovik"

expect_eq "check" "$("$cli" check 2>&1)" "2"

"$cli" fetch >"$work/fetch.out" 2>"$work/fetch.err" || fail "tovik-cli fetch: $(cat "$work/fetch.err")"
expect_eq "fetch summary" "$(cat "$work/fetch.err")" "2 retrieved, 0 failed of 2"
expect_eq "attachment" "$(cat "$download_dir/tovik/hello.txt" 2>&1)" "Hello from tovik."

# The example settings file reads as it says.
expect_eq "example settings" "$("$cli" accounts --ini "$root/usr/share/doc/tovik/tovik.ini.example" 2>/dev/null)" \
  "1	mail	pop.example.com	taro@example.com"

# The window, offscreen: it connects with the user's settings and shows itself.
shot=$work/tovik.png
QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/tovik" --connect --screenshot "$shot" \
  >"$work/tovik.out" 2>"$work/tovik.err" || fail "tovik: $(cat "$work/tovik.out" "$work/tovik.err")"
# Any message box would be printed before the screenshot's name.
expect_eq "tovik output" "$(cat "$work/tovik.out")" "$shot"
file -b "$shot" | grep -q '^PNG image data' || fail "no screenshot of the window"
if [[ -n ${TOVIK_ARTEFACT_DIR:-} ]]; then
  mkdir -p "$TOVIK_ARTEFACT_DIR" && cp "$shot" "$TOVIK_ARTEFACT_DIR/package-window.png"
fi

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package $(basename "$deb"): all checks passed"

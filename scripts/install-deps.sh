#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Postlark need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  libsqlite3-dev libssl-dev openssl ca-certificates
  # The built-in downloader, and the account dialog's lookup of a server
  # from an e-mail address (its autoconfig document is XML, read with expat).
  libcurl4-openssl-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # LLVM's linker: links the test programs several times faster than ld.
  lld
  dovecot-core dovecot-pop3d
  # IMAP from the same test Dovecot (the IMAP session tests).
  dovecot-imapd
  # A second real POP3 server for the end-to-end tests, one that rewrites its mbox.
  mailutils-pop3d
  # A second real IMAP server, one that changes UIDVALIDITY at every session
  # until a client opens the mailbox read-write.
  mailutils-imap4d
  # The tray program (Qt 6 Widgets, SVG for the icons).
  qt6-base-dev qt6-svg-dev libgl-dev
  # Qt's own texts (standard buttons, file chooser) in Chinese under zh_CN.
  qt6-translations-l10n
  # gio launch: a mail client given as a desktop entry id is started through GLib.
  libglib2.0-bin
  # The new-mail sound (libcanberra); its tests play into a PulseAudio null
  # sink of their own.
  libcanberra-dev pulseaudio
  # The desktop's own sounds (Ogg Vorbis), which the sound chooser offers and
  # a test plays.
  sound-theme-freedesktop
  # End-to-end tests: a virtual X server, a tray host, mouse and keys,
  # screenshots, and a font with Chinese characters for the Chinese menu.
  xvfb trayer xdotool x11-utils imagemagick fonts-wqy-zenhei
  # A window manager that minimises windows (the tray brings them back).
  openbox
  # The Debian package: dpkg-shlibdeps (dpkg-dev) and file find its Depends;
  # man-db (with groff) checks the manual pages and finds the installed ones.
  dpkg-dev file man-db
  # Desktop notifications and resume/reconnect tests: buses of their own
  # (dbus-daemon), a real notification server (dunst; dunstctl needs dbus-send
  # and busctl, which also monitors the bus).
  dbus-daemon dbus-bin dunst systemd
  # Passwords in the desktop keyring through the Secret Service (libsecret);
  # its tests run the real GNOME Keyring on a bus of their own.
  libsecret-1-dev gnome-keyring
  # Wayland end-to-end tests: a headless sway with waybar as the
  # StatusNotifierItem tray host on a private session bus (dbus, gdbus from
  # libglib2.0-bin), screenshots with grim, Qt's Wayland platform, the
  # useradd that makes the unprivileged user sway needs under root (passwd).
  sway waybar grim dbus libglib2.0-bin qt6-wayland passwd
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}"
# mailutils-pop3d and mailutils-imap4d enable daemons on ports 110 and 143 of
# every address; the tests start their own on loopback. Nothing to do where
# systemd does not run.
if command -v systemctl >/dev/null 2>&1; then
  "${sudo[@]}" systemctl disable --now mailutils-pop3d.service >/dev/null 2>&1 || true
  "${sudo[@]}" systemctl disable --now mailutils-imap4d.service >/dev/null 2>&1 || true
fi

#!/bin/sh
# Renders a manual page the ways groff and man do and fails on any warning
# they give, printing it.
page=$1
if ! command -v groff >/dev/null; then
  echo "groff not found"
  exit 1
fi
warnings=$(
  groff -man -ww -z "$page" 2>&1
  groff -man -ww -z -Tutf8 "$page" 2>&1
  if command -v man >/dev/null; then
    MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null
  fi
)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi

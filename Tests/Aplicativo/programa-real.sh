#!/usr/bin/env bash
# The real program under Xvfb, with its own home folders and no build settings (no core):
# the window opens at launch, a second launch asks the first for its window and exits 0,
# SIGTERM ends it in order within a deadline with status 0 and no child left, and after a
# kill -9 a new launch takes the lock over.
set -euo pipefail
programa=$1
raiz=$(mktemp -d)
# Each launch and everything it starts carry its mark in their environment, wherever they are
# reparented once it ends.
marca=ZENTRIVO_TESTE_PROGRAMA_REAL
marcados() { grep -lsz "^$marca=$raiz/$1" /proc/[0-9]*/environ | sed 's#^/proc/\([0-9]*\)/environ$#\1#' || true; }
trap 'kill -9 $(jobs -p) $(marcados) 2>/dev/null || true; rm -rf "$raiz"' EXIT
export HOME=$raiz XDG_DATA_HOME=$raiz/dados XDG_CONFIG_HOME=$raiz/config XDG_RUNTIME_DIR=$raiz/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=0  # the X and font libraries' own allocations
falhar() {
  echo "FALHOU: $*" >&2
  for log in "$raiz"/*.log; do echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; done
  exit 1
}

# Waits until the window is mapped (at most 30 s).
esperar_janela() {
  for _ in $(seq 1 150); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Velquora Zentrivo": ("ZentrivoNativo"' && return 0
    sleep 0.2
  done
  return 1
}

# Waits for the process to end (at most $2 s); its status in $status.
esperar_fim() {
  for _ in $(seq 1 $(($2 * 5))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$1" 2>/dev/null && return 1
  status=0
  wait "$1" || status=$?
}

# Starts the program marked $1, its output in $1.log; its process id in $!.
lancar() { env "$marca=$raiz/$1" "$programa" >"$raiz/$1.log" 2>&1 & }

lancar primeiro
primeiro=$!
esperar_janela || falhar "a janela não abriu"
"$programa" >"$raiz/segundo.log" 2>&1 || falhar "a segunda abertura terminou com $?"
kill -0 "$primeiro" || falhar "a primeira instância terminou"

kill -TERM "$primeiro"
esperar_fim "$primeiro" 30 || falhar "SIGTERM não encerrou em 30 s"
[ "$status" -eq 0 ] || falhar "SIGTERM terminou com $status"
[ -z "$(marcados primeiro)" ] || falhar "restou um processo da primeira abertura: $(marcados primeiro)"

lancar terceiro
terceiro=$!
esperar_janela || falhar "a janela não abriu depois do encerramento"
kill -9 "$terceiro"
wait "$terceiro" || true
lancar quarto
quarto=$!
esperar_janela || falhar "depois de kill -9 a nova abertura não tomou a trava"
kill -0 "$quarto" || falhar "depois de kill -9 a nova abertura terminou"
kill -TERM "$quarto"
esperar_fim "$quarto" 30 || falhar "SIGTERM não encerrou a nova abertura"
[ "$status" -eq 0 ] || falhar "a nova abertura terminou com $status"
[ -z "$(marcados quarto)" ] || falhar "restou um processo da nova abertura: $(marcados quarto)"

# From a tree without its fonts the program says so and ends with 1, in order.
mkdir -p "$raiz/sem-fontes/bin" "$raiz/sem-fontes/share/velquora-zentrivo"
cp "$programa" "$raiz/sem-fontes/bin/ZentrivoNativo"
status=0
env "$marca=$raiz/sem-fontes" "$raiz/sem-fontes/bin/ZentrivoNativo" >"$raiz/sem-fontes.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || falhar "sem as fontes terminou com $status"
grep -q "unable to find bundle named Zentrivo_Visual" "$raiz/sem-fontes.log" || falhar "sem as fontes não disse por quê"
[ -z "$(marcados sem-fontes)" ] || falhar "restou um processo da abertura sem fontes"
echo "ok"

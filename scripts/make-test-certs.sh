#!/usr/bin/env bash
# Makes the certificates of a TLS test server in FOLDER (made when missing):
#   ca.crt, ca.key              a certificate authority of its own
#   server.crt, server.key      a server certificate for localhost, signed by it
#   other-ca.crt, other-ca.key  a second authority, which signed nothing here
# Keys are 2048-bit RSA without a passphrase, readable by their owner only; the
# certificates are good for two days. Used by with-postgres.sh and
# with-mariadb.sh with --tls.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
folder=$1
mkdir -p -- "$folder"
cd -- "$folder"
umask 077

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Querbit test CA" \
  -keyout ca.key -out ca.crt >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Querbit other test CA" \
  -keyout other-ca.key -out other-ca.crt >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt >/dev/null 2>&1
rm -f server.csr server.ext ca.srl
chmod 644 ca.crt other-ca.crt server.crt

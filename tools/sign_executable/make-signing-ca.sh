#!/usr/bin/env bash
# Makes a throwaway CA and a code-signing certificate signed by it, for the demo and local builds:
#   tools/sign_executable/make-signing-ca.sh FOLDER [SIGNER_NAME]
# writes FOLDER/ca.pem, ca.key, signer.pem, signer.key. Then configure with
#   -DLAUNCHER_SIGN=ON -DLAUNCHER_SIGNING_CERT=FOLDER/signer.pem -DLAUNCHER_SIGNING_KEY=FOLDER/signer.key
#   -DLAUNCHER_SIGNING_CA_BUNDLE=FOLDER/ca.pem
# and sign update executables with: sign_executable --cert FOLDER/signer.pem --key FOLDER/signer.key FILE
# Never commit the keys.
set -euo pipefail
folder=${1:?usage: make-signing-ca.sh FOLDER [SIGNER_NAME]}
signer=${2:-Launcher Publisher}
mkdir -p "$folder"
cd "$folder"
umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Throwaway Launcher CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=$signer" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile signer.ext \
  -out signer.pem 2>/dev/null
rm -f signer.csr signer.ext ca.srl
chmod 644 ca.pem signer.pem
echo "made $folder/ca.pem and $folder/signer.pem (keys beside them)"

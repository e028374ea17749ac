"""A file of Parquet modular encryption opened with its keys by a reader of
the test's own: the footer (encrypted, or plaintext and signed), each
column's metadata and every page header and page decrypted with AES-GCM or
AES-CTR (the `cryptography` package), the Thrift structures decoded by the
compact-protocol reader of file_structure.py. It shares no code with
libparquet, so that what libparquet writes in a page header can be held
against what the page's module holds."""

import collections
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from tests.independent_readers.file_structure import DICTIONARY_PAGE, compact_struct

# The modules' types in the AAD suffix.
FOOTER, COLUMN_META_DATA, DATA_PAGE_MODULE, DICTIONARY_PAGE_MODULE = 0, 1, 2, 3
DATA_PAGE_HEADER, DICTIONARY_PAGE_HEADER = 4, 5

# What a module adds to its plaintext: the 4-byte length and the 12-byte
# nonce, and with GCM the 16-byte tag.
LENGTH, NONCE, TAG = 4, 12, 16

# EncryptionAlgorithm's members.
AES_GCM_V1, AES_GCM_CTR_V1 = 1, 2

# A page as stored and as decrypted: MODULE is the size of what follows its
# header, the page's module by the length it begins with (or the plain page
# by its header); PLAINTEXT the page decrypted.
Page = collections.namedtuple("Page", "path offset type header module plaintext codec")


def gcm(key, data, offset, aad):
    """The plaintext of the GCM module at OFFSET, and the module's size."""
    (length,) = struct.unpack_from("<i", data, offset)
    buffer = data[offset + LENGTH : offset + LENGTH + length]
    return (AESGCM(key).decrypt(buffer[:NONCE], buffer[NONCE:], aad), LENGTH + length)


def ctr(key, data, offset):
    """The plaintext of the CTR module at OFFSET, and the module's size: the
    IV is the nonce and a 32-bit counter starting at 1."""
    (length,) = struct.unpack_from("<i", data, offset)
    buffer = data[offset + LENGTH : offset + LENGTH + length]
    decryptor = Cipher(
        algorithms.AES(key), modes.CTR(buffer[:NONCE] + b"\0\0\0\1")
    ).decryptor()
    return (decryptor.update(buffer[NONCE:]) + decryptor.finalize(), LENGTH + length)


class EncryptedFile:
    """KEYS: the footer key and {column name: key}; AAD_PREFIX for a file
    that does not store its own."""

    def __init__(self, path, footer_key, column_keys=None, aad_prefix=b""):
        with open(path, "rb") as f:
            self.data = data = f.read()
        self.footer_key = footer_key
        self.column_keys = column_keys or {}
        (length,) = struct.unpack("<i", data[-8:-4])
        start = len(data) - 8 - length
        if data[-4:] == b"PARE":
            # FileCryptoMetaData, then the footer's GCM module.
            crypto, footer = compact_struct(data, start)
            ((self.algorithm, parameters),) = crypto[1].items()
        else:
            # A plaintext footer names the algorithm itself.
            assert data[-4:] == b"PAR1", f"the file ends in {data[-4:]!r}"
            self.footer, _ = compact_struct(data, start)
            ((self.algorithm, parameters),) = self.footer[8].items()
        # The AAD prefix stored, or the one supplied, and the file's own part.
        self.aad = parameters.get(1, aad_prefix) + parameters[2]
        if data[-4:] == b"PARE":
            plaintext, _ = gcm(footer_key, data, footer, self.aad + bytes([FOOTER]))
            self.footer, _ = compact_struct(plaintext, 0)

    def suffix(self, module, row_group, column, page=None):
        return (
            self.aad
            + struct.pack("<Bhh", module, row_group, column)
            + (b"" if page is None else struct.pack("<h", page))
        )

    def chunk(self, row_group, column, chunk):
        """(path, key, ColumnMetaData) of a column chunk: its key is None
        when it is in plaintext."""
        crypto = chunk.get(8)
        if crypto is None:
            meta = chunk[3]
            return tuple(p.decode() for p in meta[3]), None, meta
        if 1 in crypto:
            meta = chunk[3]
            return tuple(p.decode() for p in meta[3]), self.footer_key, meta
        path = tuple(p.decode() for p in crypto[2][1])
        key = self.column_keys[".".join(path)]
        plaintext, _ = gcm(
            key, chunk[9], 0, self.suffix(COLUMN_META_DATA, row_group, column)
        )
        return path, key, compact_struct(plaintext, 0)[0]

    def pages(self):
        """Every page of every column chunk, walked from the chunk's first
        page to the end of its compressed bytes: its header decrypted and
        decoded, and the page decrypted."""
        pages = []
        for g, group in enumerate(self.footer[4]):
            ordinal = group.get(7, g)
            for c, chunk in enumerate(group[1]):
                path, key, meta = self.chunk(ordinal, c, chunk)
                name = ".".join(path)
                offset = min(meta[9], meta.get(11, meta[9]))
                end = offset + meta[7]
                data_pages = 0
                while offset < end:
                    dictionary = offset == meta.get(11)
                    header, body, page = self.page(
                        key,
                        offset,
                        dictionary,
                        ordinal,
                        c,
                        None if dictionary else data_pages,
                    )
                    assert (header[1] == DICTIONARY_PAGE) == dictionary, (
                        f"{name}: a page of type {header[1]} at {offset}"
                    )
                    module = (
                        header[3]
                        if key is None
                        else LENGTH + struct.unpack_from("<i", self.data, body)[0]
                    )
                    pages.append(
                        Page(name, offset, header[1], header, module, page, meta[4])
                    )
                    offset = body + module
                    data_pages += not dictionary
                assert offset == end, (
                    f"{name}: the pages end at {offset}, the chunk's bytes at {end}"
                )
        return pages

    def page(self, key, offset, dictionary, row_group, column, ordinal):
        """The page header at OFFSET, where its page begins, and the page
        (decrypted when KEY is a key)."""
        if key is None:
            header, body = compact_struct(self.data, offset)
            return header, body, self.data[body : body + header[3]]
        raw, length = gcm(
            key,
            self.data,
            offset,
            self.suffix(
                DICTIONARY_PAGE_HEADER if dictionary else DATA_PAGE_HEADER,
                row_group,
                column,
                ordinal,
            ),
        )
        header, _ = compact_struct(raw, 0)
        body = offset + length
        if self.algorithm == AES_GCM_CTR_V1:
            page, _ = ctr(key, self.data, body)
        else:
            page, _ = gcm(
                key,
                self.data,
                body,
                self.suffix(
                    DICTIONARY_PAGE_MODULE if dictionary else DATA_PAGE_MODULE,
                    row_group,
                    column,
                    ordinal,
                ),
            )
        return header, body, page


def uncompressed(page):
    """The page's bytes as its uncompressed_page_size counts them: the
    encryption cases write their pages uncompressed."""
    assert page.codec == 0, f"{page.path}: only uncompressed pages"
    return page.plaintext

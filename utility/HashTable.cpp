/*
 * Implements a chained hash table whose entries hold a byte-string key and a count of how often
 * that key was added. Each entry sits on two lists at once: the chain of its bucket, used for
 * lookup, and a doubly linked list in insertion order, used for iteration and for freeing
 * everything. Adding, searching and removing first reduce the key to a bucket index through the
 * table's hash function, then walk that chain comparing length and bytes. The code does no
 * locking, so callers sharing a table must serialise their calls.
 */
#include "utility/HashTable.h"

#include <cstring>

// XORs the key's 4-byte words, then the leftover bytes, so the order of whole words does not
// affect the result. A 6-byte key gives one word plus bytes 4 and 5.
uint32_t HashBinary(intptr_t, const HashTable* table, const void* key, uint32_t keyLength)
{
    auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    uint32_t words = keyLength / 4;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, p + i * 4, 4);
        h ^= w;
    }
    for (uint32_t i = words * 4; i < keyLength; ++i)
        h ^= p[i];
    return h % table->bucketCount;
}

uint32_t HashInteger(intptr_t, const HashTable* table, const void* key, uint32_t keyLength)
{
    // Zeroed first because a key shorter than 4 bytes fills only part of it; bytes after the
    // fourth are ignored. Key value 3 with 7 buckets gives 48483 % 7 = 1.
    uint32_t k = 0;
    std::memcpy(&k, key, keyLength < 4 ? keyLength : 4);
    return (k * 16161u) % table->bucketCount;
}

// Polynomial hash in base 127, reduced at each byte. "AB" with 100 buckets gives 65, then (65 *
// 127 + 66) % 100 = 21.
uint32_t HashText(intptr_t, const HashTable* table, const void* key, uint32_t keyLength)
{
    auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    for (uint32_t i = 0; i < keyLength; ++i)
        h = (h * 127u + p[i]) % table->bucketCount;
    return h;
}

// Like the text hash, but the multiplier changes after each byte. With 10 buckets, bytes 1 and 2
// give h = 1, then a = 6, then h = (1 * 6 + 2) % 10 = 8.
uint32_t HashUniversal(intptr_t, const HashTable* table, const void* key, uint32_t keyLength)
{
    auto* p = static_cast<const uint8_t*>(key);
    uint32_t n = table->bucketCount;
    uint32_t h = 0, a = 31415;
    for (uint32_t i = 0; i < keyLength; ++i) {
        h = (h * a + p[i]) % n;
        a = (a * 27183u) % (n - 1);
    }
    return h;
}

uint32_t HashPJW(intptr_t, const HashTable* table, const void* key, uint32_t keyLength)
{
    auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    for (uint32_t i = 0; i < keyLength; ++i) {
        h = (h << 4) + p[i];
        // When the top four bits are in use they are folded into bits 4 to 7 and cleared, so the
        // next shift by 4 pushes nothing out of the word.
        uint32_t g = h & 0xF0000000u;
        if (g)
            h = h ^ (g >> 24) ^ g;
    }
    return h % table->bucketCount;
}

static HashTableFunction ResolveHash(intptr_t value)
{
    switch (value) {
    case kHashBinary:
    case kHashBinaryAlternate:
        return HashBinary;
    case kHashInteger:
        return HashInteger;
    case kHashText:
        return HashText;
    case kHashUniversal:
        return HashUniversal;
    case kHashPJW:
        return HashPJW;
    default:
        // A value that matches no selector is taken as the address of a caller's own function,
        // which must have the HashTableFunction signature.
        return reinterpret_cast<HashTableFunction>(value);
    }
}

OSStatus CreateHashTable(uint32_t options, uint32_t bucketCount, void* userData, intptr_t hashFunction,
                         intptr_t hashReference, MemAllocatorRef tableAllocator, MemAllocatorRef entryAllocator,
                         HashTable** outTable)
{
    if (!outTable)
        return paramErr;
    if (bucketCount == 0)
        bucketCount = kHashTableDefaultBucketCount;
    // Resolved before the bucket check, so that passing the address of HashUniversal is caught as
    // well as passing its selector.
    HashTableFunction function = ResolveHash(hashFunction);
    // The universal hash reduces modulo bucketCount - 1.
    if (function == HashUniversal && bucketCount < 2)
        return paramErr;
    void* record = nullptr;
    OSStatus err = MemAllocate(tableAllocator, 0, sizeof(HashTable), &record);
    if (err != noErr)
        return err;
    void* buckets = nullptr;
    // The array must start cleared, since chain walks stop at a null pointer.
    err = MemAllocate(tableAllocator, kMemAllocatorFlagClear, sizeof(HashTableEntry*) * bucketCount, &buckets);
    if (err != noErr) {
        MemFree(tableAllocator, 0, record);
        return err;
    }
    auto* table = static_cast<HashTable*>(record);
    table->options = options;
    table->userData = userData;
    table->hashFunction = function;
    table->hashReference = hashReference;
    table->tableAllocator = tableAllocator;
    table->entryAllocator = entryAllocator;
    table->bucketCount = bucketCount;
    table->buckets = static_cast<HashTableEntry**>(buckets);
    table->firstEntry = nullptr;
    table->lastEntry = nullptr;
    *outTable = table;
    return noErr;
}

// Frees the entries along the insertion list, then the buckets, then the record. Keys held by
// reference and userData stay the caller's to release.
OSStatus DeleteHashTable(HashTable* table)
{
    if (!table)
        return paramErr;
    HashTableEntry* entry = table->firstEntry;
    while (entry) {
        // Read before the entry is freed, as the link lives inside it.
        HashTableEntry* next = entry->nextInOrder;
        MemFree(table->entryAllocator, 0, entry);
        entry = next;
    }
    MemAllocatorRef allocator = table->tableAllocator;
    MemFree(allocator, 0, table->buckets);
    MemFree(allocator, 0, table);
    return noErr;
}

static uint32_t BucketOf(HashTable* table, const void* key, uint32_t keyLength)
{
    uint32_t index = table->hashFunction(table->hashReference, table, key, keyLength);
    // A caller's hash function may return any value; 23 with 10 buckets becomes 3.
    return index < table->bucketCount ? index : index % table->bucketCount;
}

// Returns the matching entry or null. On a match outPrevious receives its predecessor in the
// chain, null for the chain's head; without a match it is left untouched.
static HashTableEntry* FindEntry(HashTable* table, uint32_t bucket, const void* key, uint32_t keyLength,
                                 HashTableEntry** outPrevious)
{
    HashTableEntry* previous = nullptr;
    for (HashTableEntry* e = table->buckets[bucket]; e; previous = e, e = e->nextInBucket) {
        if (e->keyLength == keyLength && BlockCompare(keyLength, e->key, key)) {
            if (outPrevious)
                *outPrevious = previous;
            return e;
        }
    }
    return nullptr;
}

// Adds the key, or raises the count of an equal one. outCount receives 0 for a new key and the
// raised count for a repeat, so 2 on the second add. A null key is accepted only with length 0.
OSStatus AddToHashTable(HashTable* table, const void* key, uint32_t keyLength, uint32_t* outCount)
{
    if (!table || (!key && keyLength))
        return paramErr;
    uint32_t bucket = BucketOf(table, key, keyLength);
    if (HashTableEntry* found = FindEntry(table, bucket, key, keyLength, nullptr)) {
        found->count++;
        if (outCount)
            *outCount = found->count;
        return noErr;
    }
    // By reference, only the pointer is stored, so the caller must keep the key's bytes alive and
    // unchanged while the entry exists.
    bool byReference = table->options & kHashTableKeysByReference;
    void* memory = nullptr;
    OSStatus err = MemAllocate(table->entryAllocator, 0,
                               byReference ? sizeof(HashTableEntry) : GetHashTableNodeSize(keyLength), &memory);
    if (err != noErr)
        return err;
    auto* entry = static_cast<HashTableEntry*>(memory);
    entry->nextInBucket = nullptr;
    entry->nextInOrder = nullptr;
    entry->previousInOrder = table->lastEntry;
    entry->count = 1;
    entry->keyLength = keyLength;
    if (byReference) {
        entry->key = key;
    } else {
        // The copied key directly follows the entry in the same block, so one MemFree releases
        // both.
        auto* copy = reinterpret_cast<uint8_t*>(entry + 1);
        if (keyLength)
            std::memcpy(copy, key, keyLength);
        entry->key = copy;
    }
    // Following the address of each link lets an empty bucket and the end of a chain be handled by
    // the same store.
    HashTableEntry** link = &table->buckets[bucket];
    while (*link)
        link = &(*link)->nextInBucket;
    *link = entry;
    if (table->lastEntry)
        table->lastEntry->nextInOrder = entry;
    else
        table->firstEntry = entry;
    table->lastEntry = entry;
    if (outCount)
        *outCount = 0;
    return noErr;
}

// Removes the whole entry whatever its count, unlinking it from both lists before the memory is
// freed.
OSStatus RemoveFromHashTable(HashTable* table, const void* key, uint32_t keyLength)
{
    if (!table)
        return paramErr;
    uint32_t bucket = BucketOf(table, key, keyLength);
    HashTableEntry* previous = nullptr;
    HashTableEntry* entry = FindEntry(table, bucket, key, keyLength, &previous);
    if (!entry)
        return errAEDescNotFound;
    if (previous)
        previous->nextInBucket = entry->nextInBucket;
    else
        table->buckets[bucket] = entry->nextInBucket;
    if (entry->previousInOrder)
        entry->previousInOrder->nextInOrder = entry->nextInOrder;
    else
        table->firstEntry = entry->nextInOrder;
    if (entry->nextInOrder)
        entry->nextInOrder->previousInOrder = entry->previousInOrder;
    else
        table->lastEntry = entry->previousInOrder;
    return MemFree(table->entryAllocator, 0, entry);
}

// Returns the key's count, or 0 when the key or the table is absent. The entry handed out still
// belongs to the table and is valid only until it is removed.
uint32_t SearchHashTable(HashTable* table, const void* key, uint32_t keyLength, HashTableEntry** outEntry)
{
    HashTableEntry* entry = table ? FindEntry(table, BucketOf(table, key, keyLength), key, keyLength, nullptr) : nullptr;
    if (outEntry)
        *outEntry = entry;
    return entry ? entry->count : 0;
}

// A null entry starts the iteration at the oldest key. To remove entries while iterating, fetch
// the next one first, because the step reads the current entry.
bool GetNextHashTableItem(HashTable* table, HashTableEntry* entry, HashTableEntry** outNext)
{
    HashTableEntry* next = entry ? entry->nextInOrder : (table ? table->firstEntry : nullptr);
    if (outNext)
        *outNext = next;
    return next != nullptr;
}

// Returns the length of the longest chain, the most entries a single lookup may have to compare; 0
// for a null or empty table.
uint32_t GetMaxHashTableDepth(HashTable* table)
{
    if (!table)
        return 0;
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        uint32_t depth = 0;
        for (HashTableEntry* e = table->buckets[i]; e; e = e->nextInBucket)
            ++depth;
        if (depth > deepest)
            deepest = depth;
    }
    return deepest;
}

// The size of an entry with its key copied behind it; entries that hold keys by reference take
// only sizeof(HashTableEntry).
uint32_t GetHashTableNodeSize(uint32_t keyLength) { return static_cast<uint32_t>(sizeof(HashTableEntry)) + keyLength; }

// Times GNUstep base reading property-list files inside one process, the peer
// of ours_parse.cpp: no start-up, no file reading, only the reader.
//
//   gnustep_parse [--runs=N] [--from=string|data] FILE...
//
// Each FILE is read into memory once, outside the timing. --from=string (the
// default) decodes it once into an NSString, also outside the timing, and
// times -[NSString propertyList]; --from=data times
// +[NSPropertyListSerialization propertyListWithData:options:format:error:] on
// the bytes, which includes the decoding. Each run reads inside an
// autorelease pool of its own and drains it after the clock has stopped, so
// freeing the result (and whatever else the reader left in the pool) is not
// timed; ours_parse.cpp likewise destroys its result after its clock stops.
// For each FILE it prints "FILE BYTES SECONDS", the best wall time of the
// runs, and it fails when a file does not read as a dictionary.
#import <Foundation/Foundation.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char* const kUsage = "usage: gnustep_parse [--runs=N] [--from=string|data] FILE...";

static void fail(const char* path, NSString* why) {
    fprintf(stderr, "gnustep_parse: %s: %s\n", path, [why UTF8String]);
    exit(1);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void checkDictionary(const char* path, id plist) {
    if (plist == nil) fail(path, @"no property list");
    if (![plist isKindOfClass:[NSDictionary class]])
        fail(path, [NSString stringWithFormat:@"read a %@, not a dictionary", [plist class]]);
}

// The reader of -[NSString propertyList], which takes text already decoded.
// The bytes are decoded with GNUstep's own UTF-8 decoding, which drops a
// leading byte-order mark.
static double bestFromString(const char* path, NSData* bytes, int runs) {
    NSString* text = [[NSString alloc] initWithData:bytes encoding:NSUTF8StringEncoding];
    if (text == nil) fail(path, @"not UTF-8 text");
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        id plist = nil;
        double start = now();
        @try {
            plist = [text propertyList];
        } @catch (NSException* e) {
            fail(path, [NSString stringWithFormat:@"%@: %@", [e name], [e reason]]);
        }
        double seconds = now() - start;
        checkDictionary(path, plist);
        if (best < 0 || seconds < best) best = seconds;
        [pool drain];
    }
    [text release];
    return best;
}

// The reader of NSPropertyListSerialization, which decodes the bytes itself.
// It reads UTF-8 without a byte-order mark but stops at one ("extra data
// after parsed string"), so a leading mark is left out of the bytes it gets.
static double bestFromData(const char* path, NSData* bytes, int runs) {
    static const unsigned char kMark[] = {0xef, 0xbb, 0xbf};
    if ([bytes length] >= sizeof kMark && memcmp([bytes bytes], kMark, sizeof kMark) == 0)
        bytes = [bytes subdataWithRange:NSMakeRange(sizeof kMark, [bytes length] - sizeof kMark)];
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        NSPropertyListFormat format;
        NSError* error = nil;
        double start = now();
        id plist = [NSPropertyListSerialization propertyListWithData:bytes
                                                             options:NSPropertyListImmutable
                                                              format:&format
                                                               error:&error];
        double seconds = now() - start;
        if (plist == nil) fail(path, error ? [error description] : @"no property list");
        checkDictionary(path, plist);
        if (best < 0 || seconds < best) best = seconds;
        [pool drain];
    }
    return best;
}

int main(int argc, char** argv) {
    // The heap settings plist_bench uses, given to ours_parse.cpp too: keep
    // freed heap in the process and serve large blocks from it, so that runs
    // after the first measure the reader rather than the kernel handing out
    // pages again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    int runs = 7;
    BOOL fromString = YES;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
        const char* option = argv[first];
        if (strncmp(option, "--runs=", 7) == 0 && atoi(option + 7) > 0) {
            runs = atoi(option + 7);
        } else if (strcmp(option, "--from=string") == 0) {
            fromString = YES;
        } else if (strcmp(option, "--from=data") == 0) {
            fromString = NO;
        } else {
            fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }
    if (first == argc) {
        fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        const char* path = argv[i];
        NSData* bytes = [NSData dataWithContentsOfFile:[NSString stringWithUTF8String:path]];
        if (bytes == nil) fail(path, @"cannot be read");
        double best = fromString ? bestFromString(path, bytes, runs) : bestFromData(path, bytes, runs);
        printf("%s %lu %.9f\n", path, (unsigned long)[bytes length], best);
    }
    [pool drain];
    return 0;
}

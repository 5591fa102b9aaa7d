use std::collections::HashMap;

/// A counter of words.
pub struct Counter { words: HashMap<String, usize> }

pub trait Count { fn count(&mut self, w: &str); }

impl Count for Counter {
    fn count(&mut self, w: &str) { *self.words.entry(w.to_string()).or_insert(0) += 1; }
}

macro_rules! twice { ($e:expr) => { $e * 2 }; }
fn main() { let mut c = Counter { words: HashMap::new() }; c.count("a"); }

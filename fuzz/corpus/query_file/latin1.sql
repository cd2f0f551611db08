select été from t
